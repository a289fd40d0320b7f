/* The reference for start-up cost: the smallest static C program that writes. */
#include <unistd.h>

int main(void) {
  static const char kText[] = "hello\n";
  return write(1, kText, sizeof kText - 1) == (long)(sizeof kText - 1) ? 0 : 1;
}
