#include "lib/run.h"

int main() { tolvane::run(); }
