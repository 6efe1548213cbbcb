// Points series and their standings.
#pragma once

void load_series();
void enter_series_result();
void free_series();
