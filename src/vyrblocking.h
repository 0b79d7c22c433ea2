#ifndef VYRBLOCKING_H
#define VYRBLOCKING_H

class QAbstractSocket;

// Blocking waits of the stream threads. Each runs in short slices and gives up
// as soon as the calling thread is asked to stop, so a stream ends within a
// second whatever it is waiting for.

// True when the calling thread has been asked to stop (never in the main thread).
bool stopRequested();

// Each returns true when its condition came true within timeoutMs.
// A connection is waited for in the thread's own event loop (in the main
// thread, which is never asked to stop, in one wait).
bool waitConnected(QAbstractSocket& socket, int timeoutMs);
// Bytes are available to read (also bytes that were already buffered).
bool waitForData(QAbstractSocket& socket, int timeoutMs);
// More bytes than are buffered now arrived.
bool waitForMoreData(QAbstractSocket& socket, int timeoutMs);
// Everything handed to the socket has been written.
bool waitWritten(QAbstractSocket& socket, int timeoutMs);

// False when the sleep was cut short by a stop request.
bool interruptibleSleep(int ms);

#endif
