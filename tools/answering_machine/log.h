// The program's running commentary: each line with the time since the start.
#pragma once

#include <string>

namespace corvane::tools::am {

// Starts the clock of the commentary (the platform clock's now).
void StartLog();
// Prints a line; a line being redrawn in place (the level meter) is ended
// first so the two do not run together.
void Log(const std::string& line);

// The level meter tells the log that the cursor stands at the end of its
// line, and ends that line when it stops.
void PartialLineDrawn();
void EndPartialLine();

}  // namespace corvane::tools::am
