// SPDX-License-Identifier: MIT
// The least a program can cost to start: what bench/ measures velmora against.
int main() {
  return 0;
}
