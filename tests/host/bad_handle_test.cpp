// The module's outer surface as a host sees it: every export, bad handles, zero counts.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "module_loader.h"

namespace {

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(host::LoadModule(&ov, &error)) << error;
  }
  host::ModuleFunctions ov;
};

const OV_Handle kBadHandles[] = {0u, 0x80000000u, 0xFFFFFFFFu, 0x80001234u, 0x7FFFFFFFu, 0xC0DE0001u};

TEST_F(ModuleTest, BadHandlesAreRejectedByEveryExport) {
  for (OV_Handle h : kBadHandles) {
    SCOPED_TRACE(h);
    char buffer[16] = {};
    uint32_t done = 77;
    EXPECT_EQ(ov.GetFileLength(h), 0u);
    EXPECT_EQ(ov.SetFilePointer(h, 0, 0, 0, 0), OV_BAD_HANDLE);
    EXPECT_EQ(ov.ReadFile(h, buffer, sizeof buffer, &done), OV_BAD_HANDLE);
    EXPECT_EQ(done, 0u);
    done = 77;
    EXPECT_EQ(ov.WriteFile(h, buffer, sizeof buffer, &done), OV_BAD_HANDLE);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(ov.WriteFileEx(h, buffer, sizeof buffer, &done, 0xDEADBEEF), OV_BAD_HANDLE);
    EXPECT_EQ(ov.FlushFileBuffers(h), OV_BAD_HANDLE);
    EXPECT_EQ(ov.FlushFileBufferRange(h, 0, 0, 100, 0), OV_BAD_HANDLE);
    ov.CloseFile(h);  // nothing happens
  }
}

TEST_F(ModuleTest, ZeroCountsSucceedWhateverTheHandle) {
  for (OV_Handle h : kBadHandles) {
    uint32_t done = 77;
    EXPECT_EQ(ov.ReadFile(h, nullptr, 0, &done), 0u);
    EXPECT_EQ(done, 0u);
    done = 77;
    EXPECT_EQ(ov.WriteFile(h, nullptr, 0, &done), 0u);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(ov.WriteFileEx(h, nullptr, 0, &done, 5), 0u);
  }
}

TEST_F(ModuleTest, ReleaseOverlapAndDeleteOfUnknownContent) {
  EXPECT_EQ(ov.ReleaseOverlap(0), 0u);
  EXPECT_EQ(ov.ReleaseOverlap(0xFFFFFFFFu), 0u);
  OV_ContentId id = {0x12345678, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
  EXPECT_EQ(ov.DeleteContent(&id), 1u);
}

// On Windows the host's GetLastError names the cause: no description file (2, or 3 when
// its folder is missing too), a refused image (13).
TEST_F(ModuleTest, OpeningAContentWithoutDescriptionFails) {
  OV_ContentId id = {0xA5A5A5A5, 0x0101, 0x0202, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_EQ(ov.OpenFile(&id, OV_GENERIC_READ), OV_INVALID_HANDLE);
#ifdef _WIN32
  const std::uint32_t missing = host::ThreadLastError();
  EXPECT_TRUE(missing == 2 || missing == 3) << missing;
#endif
  EXPECT_EQ(ov.OpenFile2(&id, OV_GENERIC_READ | OV_GENERIC_WRITE, nullptr), OV_INVALID_HANDLE);
  // A header of one index record and a text without pieces.
  std::vector<std::uint8_t> image(64, 0);
  image[30] = 1;
  const char text[] = "<c><d h=\"x\" n=\".\"></d></c>";
  image.insert(image.end(), text, text + sizeof text);
  EXPECT_EQ(ov.OpenFile2(&id, OV_GENERIC_READ, image.data()), OV_INVALID_HANDLE);
#ifdef _WIN32
  EXPECT_EQ(host::ThreadLastError(), 13u);
#endif
}

}  // namespace
