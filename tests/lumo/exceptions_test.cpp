#include "lumo/lumo_exceptions.h"

#include <gtest/gtest.h>

// Catching as EStreamError shows EFOpenError derives from it and keeps its message.
TEST(Exceptions, FileErrorsAreStreamErrorsWithTheirMessage) {
  try {
    throw lumo::EFOpenError("Cannot open file \"/x\".");
  } catch (const lumo::EStreamError& e) {
    EXPECT_EQ(e.Message(), "Cannot open file \"/x\".");
  }
}
