#include "lib/run.hpp"

int main(int argc, char** argv) { return kestrane::run(argc, argv); }
