// The writer factory: which writer each format code gives, with and without
// the outside TAB libraries, checked by the writer's class.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "giswriter/lumo_giswriter.h"
#include "giswriter/lumo_giswriter_array.h"
#include "giswriter/lumo_giswriter_csv.h"
#include "giswriter/lumo_giswriter_dbf.h"
#include "giswriter/lumo_giswriter_efal.h"
#include "giswriter/lumo_giswriter_geojson.h"
#include "giswriter/lumo_giswriter_gml.h"
#include "giswriter/lumo_giswriter_gpx.h"
#include "giswriter/lumo_giswriter_kml.h"
#include "giswriter/lumo_giswriter_mfal.h"
#include "giswriter/lumo_giswriter_mif.h"
#include "giswriter/lumo_giswriter_mitab.h"
#include "giswriter/lumo_giswriter_shp.h"
#include "lumo/lumo_functions.h"

namespace {

using namespace lumo;

// The class of the writer for every code from 0 to 15; the library formats
// as given when their library is loaded.
std::vector<std::type_index> Classes(bool loaded) {
  const std::type_index mif = typeid(TGISWriterMIF);
  return {mif,
          typeid(TGISWriterDBF),
          typeid(TGISWriterSHP),
          typeid(TGISWriterCSV),
          typeid(TGISWriterArray),
          loaded ? std::type_index(typeid(TGISWriterMITAB)) : mif,
          typeid(TGISWriterGML2),
          typeid(TGISWriterKML2),
          typeid(TGISWriterGeoJSON),
          loaded ? std::type_index(typeid(TGISWriterMFAL)) : mif,
          typeid(TGISWriterMIF8),
          loaded ? std::type_index(typeid(TGISWriterEFAL)) : mif,
          loaded ? std::type_index(typeid(TGISWriterEFALx)) : mif,
          typeid(TGISWriterGPX),
          mif,
          mif};
}

void ExpectClasses(bool loaded) {
  const std::vector<std::type_index> expected = Classes(loaded);
  for (size_t code = 0; code < expected.size(); ++code) {
    std::unique_ptr<TGISWriter> w = TGISWriter::GetGISObject(static_cast<TGISFormat>(code));
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::type_index(typeid(*w)), expected[code]) << "format code " << code << ", libraries "
                                                            << (loaded ? "loaded" : "not loaded");
  }
  EXPECT_EQ(std::type_index(typeid(*TGISWriter::GetGISObject(static_cast<TGISFormat>(255)))),
            std::type_index(typeid(TGISWriterMIF)));
}

// One test in its own program: the libraries, once loaded, stay loaded.
TEST(GISWriterFactory, FormatCodesWithoutAndWithTheLibraries) {
  ASSERT_FALSE(TGISWriter::MITAB_supported());
  ASSERT_FALSE(TGISWriter::MFAL_supported());
  ASSERT_FALSE(TGISWriter::EFAL_supported());
  ExpectClasses(false);

  // The UTF-8 MIF writer keeps 65001 whatever the system's code page; the
  // extended TAB fallback is the ANSI writer.
  SetSystemAnsiCodePageOverride(1251);
  EXPECT_EQ(TGISWriter::GetGISObject(gfMIF8)->Codepage(), 65001);
  EXPECT_EQ(TGISWriter::GetGISObject(gfEFALx)->Codepage(), 1251);
  SetSystemAnsiCodePageOverride(0);

  // Two calls give two writers, each with its own settings.
  std::unique_ptr<TGISWriter> a = TGISWriter::GetGISObject(gfCSV);
  std::unique_ptr<TGISWriter> b = TGISWriter::GetGISObject(gfCSV);
  ASSERT_NE(a.get(), b.get());
  a->FileName = "a";
  a->SetCodepage(1250);
  EXPECT_EQ(b->FileName, "");
  EXPECT_NE(b->Codepage(), 1250);

  // The program's start-up loads MITAB and MFAL from beside it; EFAL comes
  // from its folder.
  InitializeGISWriters();
  const std::string exe = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
  TGISWriter::EFAL_Load(exe + "efal/");
  ASSERT_TRUE(TGISWriter::MITAB_supported());
  ASSERT_TRUE(TGISWriter::MFAL_supported());
  ASSERT_TRUE(TGISWriter::EFAL_supported());
  ExpectClasses(true);
}

}  // namespace
