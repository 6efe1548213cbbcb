#include "net/client.h"

// The client arrives with the network.
bool connected() { return false; }
void disconnect() {}
