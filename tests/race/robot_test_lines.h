// Plain robot lines for the build's "rabbithill", planned in the tests from
// its centre line and gates, so the controller can be tried without the
// shipped lines: a few lateral choices per segment, speeds from the bends.
#pragma once

// Replaces the loaded lines; false when the track has no layout or gates.
// lateral: the offsets (ft, right of the centre line) of the choices.
bool plan_test_lines(float top_speed, const float* lateral, int lateral_count);
