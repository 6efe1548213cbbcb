#include "data/digest.h"

// The shape check arrives with the digest.
void check_stock_shapes() {}
