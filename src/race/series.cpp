#include "race/series.h"

// Series arrive with the results.
void load_series() {}
void enter_series_result() {}
void free_series() {}
