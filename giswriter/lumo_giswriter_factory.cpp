// The writer factory: a writer for each format code, falling back to the MIF
// writer where a format's outside library is not loaded.
#include <memory>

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

namespace lumo {

std::unique_ptr<TGISWriter> TGISWriter::GetGISObject(TGISFormat Inp) {
  switch (Inp) {
    case gfDBF:
      return std::make_unique<TGISWriterDBF>();
    case gfSHP:
      return std::make_unique<TGISWriterSHP>();
    case gfCSV:
      return std::make_unique<TGISWriterCSV>();
    case gfArray:
      return std::make_unique<TGISWriterArray>();
    case gfMITAB:
      if (MITAB_supported()) return std::make_unique<TGISWriterMITAB>();
      break;
    case gfGML2:
      return std::make_unique<TGISWriterGML2>();
    case gfKML2:
      return std::make_unique<TGISWriterKML2>();
    case gfGeoJSON:
      return std::make_unique<TGISWriterGeoJSON>();
    case gfMFAL:
      if (MFAL_supported()) return std::make_unique<TGISWriterMFAL>();
      break;
    case gfMIF8:
      return std::make_unique<TGISWriterMIF8>();
    case gfEFAL:
      if (EFAL_supported()) return std::make_unique<TGISWriterEFAL>();
      break;
    case gfEFALx:
      if (EFAL_supported()) return std::make_unique<TGISWriterEFALx>();
      break;
    case gfGPX:
      return std::make_unique<TGISWriterGPX>();
    case gfMIF:
    default:
      break;
  }
  // gfMIF, codes beyond the table and library formats whose library is not
  // loaded: the ANSI MIF writer.
  return std::make_unique<TGISWriterMIF>();
}

}  // namespace lumo
