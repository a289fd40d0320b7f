// A second reference for start-up cost: the usual dynamically linked C++
// hello-world, which loads the shared C++ runtime and initialises iostreams.
#include <iostream>

int main() { std::cout << "hello\n"; }
