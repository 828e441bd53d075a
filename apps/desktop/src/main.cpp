/*
 * Entry point: all work happens in tolvane::run(), after which main returns 0 implicitly.
 */
#include "app/run.h"

int main() { tolvane::run(); }
