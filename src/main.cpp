// Entry point: everything happens in patch_main (patch_main.cpp).
#include "patch.hpp"

int main(int argc, char** argv) { return patch_main(argc, argv); }
