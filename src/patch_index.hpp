// What a git text patch's "index H1..H2" line says of the file to patch
// (patch_index.cpp); asked by the driver for hunk 1 only.
#pragma once

// The current patch is a git text patch whose index line names two blobs.
bool index_hashes_given();
// The file already is the patch's result: its blob hash is the one the patch
// leads to (in the direction it is applied) and not the one it starts from.
// Hashes the file the first time it is asked for a patch.
bool file_is_index_result();
// The patch starts from the empty blob, and the file is not empty.
bool index_wants_empty_file();
// The next patch's file is another one (or the same one changed).
void forget_file_hash();
