#ifndef VYRDESCRIPTORBUDGET_H
#define VYRDESCRIPTORBUDGET_H

// How many descriptors the streams may hold between them: the open-file limit
// less a reserve for the rest of the program (port clients, the log, the
// navigation files, downloads, scripts). A stream that finds no room waits its
// back-off, as after a refused connection, instead of taking the descriptors
// that the running streams' files and the ports' clients need.
namespace descriptorBudget {

// Takes count descriptors for a stream; false when the streams hold all that
// the limit leaves them.
bool reserve(int count);
void release(int count);

// The streams' share: the soft open-file limit when first asked, less the
// larger of 32 and an eighth of it.
int capacity();

} // namespace descriptorBudget

#endif
