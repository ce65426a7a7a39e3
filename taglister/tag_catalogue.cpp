// The names of the tags that the tag lister knows, and the rule for the rest.
#include "taglister/tag_catalogue.h"

#include <array>

namespace {

// Maps tag numbers to names with one constant table. tag_label scans it from the top for an exact
// match and otherwise picks one of two labels split at 0x8000, while known_tags hands out the same
// rows as a view. The rows ascend by number, which the scan does not need but the header promises
// to users of known_tags. The declared array size has to follow the rows: a row too many does not
// compile, and a row too few leaves a zeroed entry with a null name that tag 0 would match.
constexpr std::array<KnownTag, 84> tag_table{{
    {254, "NewSubfileType"},
    {255, "SubfileType"},
    {256, "ImageWidth"},
    {257, "ImageLength"},
    {258, "BitsPerSample"},
    {259, "Compression"},
    {262, "PhotometricInterpretation"},
    {263, "Threshholding"},
    {264, "CellWidth"},
    {265, "CellLength"},
    {266, "FillOrder"},
    {269, "DocumentName"},
    {270, "ImageDescription"},
    {271, "Make"},
    {272, "Model"},
    {273, "StripOffsets"},
    {274, "Orientation"},
    {277, "SamplesPerPixel"},
    {278, "RowsPerStrip"},
    {279, "StripByteCounts"},
    {280, "MinSampleValue"},
    {281, "MaxSampleValue"},
    {282, "XResolution"},
    {283, "YResolution"},
    {284, "PlanarConfiguration"},
    {285, "PageName"},
    {286, "XPosition"},
    {287, "YPosition"},
    {288, "FreeOffsets"},
    {289, "FreeByteCounts"},
    {290, "GrayResponseUnit"},
    {291, "GrayResponseCurve"},
    {292, "Group3Options"},
    {293, "Group4Options"},
    {296, "ResolutionUnit"},
    {297, "PageNumber"},
    {301, "ColorResponseCurves"},
    {305, "Software"},
    {306, "DateTime"},
    {315, "Artist"},
    {316, "HostComputer"},
    {317, "Predictor"},
    {318, "WhitePoint"},
    {319, "PrimaryChromaticities"},
    {320, "ColorMap"},
    {321, "HalftoneHints"},
    {322, "TileWidth"},
    {323, "TileLength"},
    {324, "TileOffsets"},
    {325, "TileByteCounts"},
    {326, "BadFaxLines"},
    {327, "CleanFaxData"},
    {328, "ConsecutiveBadFaxLines"},
    {332, "InkSet"},
    {333, "InkNames"},
    {334, "NumberOfInks"},
    {336, "DotRange"},
    {337, "TargetPrinter"},
    {338, "ExtraSamples"},
    {339, "SampleFont"},
    {340, "SMinSampleValue"},
    {341, "SMaxSampleValue"},
    {342, "TransferRange"},
    {512, "JPEGProc"},
    {513, "JPEGInterchangeFormat"},
    {514, "JPEGIngerchangeFromatLngth"},
    {515, "JPEGRestartInterval"},
    {517, "JPEGLosslessPredictors"},
    {518, "JPEGPointTransforms"},
    {519, "JPEGQTables"},
    {520, "JPEGDCTables"},
    {521, "JPEGACTables"},
    {529, "YCbCrCoefficients"},
    {530, "YCbCrSubSampling"},
    {531, "YCbCrPositioning"},
    {532, "ReferenceBlackWhite"},
    {1000, "PrimaryColorMap (private)"},
    {1001, "SecondaryColorMap (private)"},
    {1002, "LumLevel (private)"},
    {1003, "ChromLevel (private)"},
    {1004, "FColor (private)"},
    {1005, "QTables (private)"},
    {1006, "OriginalFileType (private)"},
    {33432, "Copyright"},
}};

}  // namespace

// The span refers to the table itself, which has static storage, so the view and the names in it
// stay valid for the whole run.
std::span<const KnownTag> known_tags() { return tag_table; }

const char* tag_label(uint16_t number) {
  for (const KnownTag& row : tag_table) {
    if (row.number == number) return row.name;
  }
  return number >= 0x8000 ? "Private" : "Unknown";
}
