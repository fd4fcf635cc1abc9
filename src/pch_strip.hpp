// The strip level the names of a patch call for (pch_strip.cpp).
#pragma once

// After "can't find file to patch": "(-pN would find NAME)" on a terminal or
// with --verbose, when some level finds a file the header names.
void suggest_strip_level();
// After the file was chosen by the last component of its name: a warning
// (terminal or --verbose) when a level keeping more of the name finds a file.
void warn_of_closer_match();
// -p auto: sets the strip level for the patch set starting at p_base (up to
// the next mail) to the one that finds the most of its files, and says so;
// ends the run when two levels find as many.
void choose_strip_level_for_patch_set();
