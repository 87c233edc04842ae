#pragma once
// A parameterised test suite whose tree, built by Build, is made once for
// the whole suite: the tree is big and every test only reads it.

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include "TestSupport.h"

template <class TParam, void (*Build)(const std::filesystem::path&)>
class TSharedTreeTest : public testing::TestWithParam<TParam> {
protected:
  static void SetUpTestSuite() {
    Fixture = std::make_unique<TTempDir>();
    Build(Fixture->Path());
  }
  static void TearDownTestSuite() { Fixture.reset(); }
  static inline std::unique_ptr<TTempDir> Fixture;
};
