// Content digests (RIPEMD-160) and the stock collision-shape check.
#pragma once

void check_stock_shapes();
