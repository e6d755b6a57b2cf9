// The fixed parts of an exported OpenDocument text file and the skeleton of its content.
#pragma once

#include <string_view>

namespace zirk {

extern const std::string_view ODMimeType;      // "mimetype", without a line end
extern const std::string_view ODStylesXml;     // "styles.xml"
extern const std::string_view ODMetaXml;       // "meta.xml"
extern const std::string_view ODManifestXml;   // "META-INF/manifest.xml"
extern const std::string_view ODSettingsXml;   // "settings.xml"
extern const std::string_view ODContentSkeleton;
// The left margin of the page layout in "styles.xml"; tab stops are written relative to it.
extern const std::string_view ODPageMarginLeft;  // "content.xml" before the body is filled

}  // namespace zirk
