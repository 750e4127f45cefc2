// GDAL read-back helpers shared by the writer tests: GDAL is the independent
// reader of what the writers write.
#pragma once

#include <filesystem>

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

namespace writertest {

// Opens a vector file with the one GDAL driver named.
inline GDALDatasetUniquePtr OpenWithGdal(const std::filesystem::path& file, const char* driver) {
  GDALAllRegister();
  const char* drivers[] = {driver, nullptr};
  return GDALDatasetUniquePtr(
      GDALDataset::Open(file.string().c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, nullptr, nullptr));
}

// Expects the layer's coordinate system to match the EPSG code best.
inline void ExpectEpsgMatch(OGRLayer& layer, const char* code) {
  const OGRSpatialReference* srs = layer.GetSpatialRef();
  ASSERT_NE(srs, nullptr);
  OGRSpatialReference copy(*srs);
  int matches = 0;
  int* confidence = nullptr;
  OGRSpatialReferenceH* found = copy.FindMatches(nullptr, &matches, &confidence);
  ASSERT_GT(matches, 0);
  const OGRSpatialReference* best = OGRSpatialReference::FromHandle(found[0]);
  EXPECT_STREQ(best->GetAuthorityName(nullptr), "EPSG");
  EXPECT_STREQ(best->GetAuthorityCode(nullptr), code);
  EXPECT_GE(confidence[0], 70);
  OSRFreeSRSArray(found);
  CPLFree(confidence);
}

}  // namespace writertest
