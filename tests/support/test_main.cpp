// The test programs' main: the program's resources are registered first, as the start-up
// of every program that makes the main dialog does, then the tests run.
#include <gtest/gtest.h>

#include "resources/resource_table.h"

int main(int argc, char **argv) {
  RegisterProgramResources();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
