#ifndef VYRDESCRIPTORBUDGET_H
#define VYRDESCRIPTORBUDGET_H

// How many descriptors the streams and the output ports' clients may hold
// between them: the open-file limit less a reserve for the rest of the
// program (the log, the navigation files, downloads, scripts). A stream that
// finds no room waits its back-off, as after a refused connection, and a
// client waits to be accepted, instead of taking the descriptors that the
// running streams' files need. The last eighth (at least 4) is the clients'
// alone, so that streams never keep every client out.
namespace descriptorBudget {

// Takes count descriptors for a stream; false when the streams hold all that
// the limit leaves them.
bool reserve(int count);
// Takes one descriptor for a port client; false when none is left.
bool reserveClient();
void release(int count);

// The share of streams and clients: the soft open-file limit when first
// asked, less the larger of 32 and an eighth of it.
int capacity();

} // namespace descriptorBudget

#endif
