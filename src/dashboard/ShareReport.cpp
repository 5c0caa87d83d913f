/*
 * Draws a landscape A4 PDF with cairo and Pango, one page per snapshot. Each page has a header
 * with a brand line and the print date and time, then the snapshot's title, its filter text and
 * its picture fitted into a fixed box. Every picture is turned into a cairo surface first: a JPEG
 * keeps its own bytes for the PDF, and a PNG is decoded to pixels. Pages are then drawn in
 * 1/96-inch pixels on a context scaled to points. Picture and cairo errors are thrown as
 * std::runtime_error, and a failed file is removed.
 */
#include "dashboard/ShareReport.hpp"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace corvane::dashboard {

namespace {

// The layout is drawn in pixels of 1/96 inch; the PDF counts in points of 1/72.
constexpr double kPointsPerPixel = 72.0 / 96.0;
// At 96 pixels per inch, 297 mm gives 1122.5 pixels and 210 mm gives 793.7. At 0.75 points per
// pixel these become 841.9 by 595.3 points, which is A4 landscape.
constexpr double kPixelsPerMm = 96.0 / 25.4;
constexpr double kPageWidth = 297 * kPixelsPerMm;
constexpr double kPageHeight = 210 * kPixelsPerMm;
constexpr double kMargin = 3 * kPixelsPerMm;
// The offsets below are pixels measured from the margin. The 1096.1-pixel text width plus two
// margins of 11.3 comes within about 3.7 pixels of the 1122.5-pixel page width.
constexpr double kHeaderTop = 18.9;
constexpr double kBandTop = 158.7;
constexpr double kBandHeight = 531.7;
constexpr double kTextWidth = 1096.1;
constexpr double kPictureWidth = 1099.8;
constexpr double kPictureHeight = 467.4;
constexpr const char* kFontFamily = "Liberation Sans";
// All text is drawn in mid gray, 128 of 255 on every channel.
constexpr double kGray = 128.0 / 255.0;

struct TextBox {
    double left, top, width;
    double fontPixels;
    bool bold = false;
    PangoAlignment alignment = PANGO_ALIGN_LEFT;
};

void drawText(cairo_t* cr, const std::string& text, const TextBox& box) {
    std::unique_ptr<PangoLayout, void (*)(gpointer)> layout(pango_cairo_create_layout(cr), g_object_unref);
    std::unique_ptr<PangoFontDescription, void (*)(PangoFontDescription*)> font(pango_font_description_new(),
                                                                                pango_font_description_free);
    pango_font_description_set_family(font.get(), kFontFamily);
    // The absolute size is given in Pango units, so 13 pixels become 13 * PANGO_SCALE.
    pango_font_description_set_absolute_size(font.get(), box.fontPixels * PANGO_SCALE);
    pango_font_description_set_weight(font.get(), box.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_layout_set_font_description(layout.get(), font.get());
    // The ellipsis cuts the text against this width, given in Pango units.
    pango_layout_set_width(layout.get(), static_cast<int>(box.width * PANGO_SCALE));
    pango_layout_set_alignment(layout.get(), box.alignment);
    // One line, as the report's text boxes: a longer text ends in an ellipsis.
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    cairo_set_source_rgb(cr, kGray, kGray, kGray);
    cairo_move_to(cr, box.left, box.top);
    pango_cairo_show_layout(cr, layout.get());
}

// Reads two bytes as a big-endian number, so 0x01 0xE0 gives 480. The caller keeps at + 1 inside
// the string.
std::uint16_t bigEndian16(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// The size a JPEG declares in its frame header (SOFn); nullopt for a file without one.
std::optional<std::pair<int, int>> jpegSize(const std::string& jpeg) {
    // Starts past the first two bytes. Each step expects an 0xFF marker byte and returns nullopt
    // on anything else.
    std::size_t at = 2;
    // The condition at + 9 < size keeps every read below, up to at + 8, inside the string.
    while (at + 9 < jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return std::nullopt;
        const unsigned char marker = static_cast<unsigned char>(jpeg[at + 1]);
        // A run of 0xFF bytes is stepped over one byte at a time until a real marker follows.
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        // C4, C8 and CC lie in the C0 to CF range but are not frame headers.
        const bool frame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        // After the marker, the length and one precision byte come the height (at + 5) and the
        // width (at + 7); the pair is returned as width, height.
        if (frame) return std::pair<int, int>{bigEndian16(jpeg, at + 7), bigEndian16(jpeg, at + 5)};
        // Other segments are skipped by their length, which counts its own two bytes: a length of
        // 16 at at = 2 moves at to 20.
        at += 2 + bigEndian16(jpeg, at + 2);
    }
    return std::nullopt;
}

using Surface = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

void releaseCopy(void* data) {
    delete static_cast<std::string*>(data);
}

// A surface of the JPEG's size that carries the JPEG itself: the PDF embeds those bytes as they are
// (DCTDecode) instead of pixels cairo would compress again.
Surface jpegSurface(const std::string& jpeg) {
    const auto size = jpegSize(jpeg);
    // A zero width or height is refused just like a missing frame header.
    if (!size || size->first <= 0 || size->second <= 0)
        throw std::runtime_error("Imagem JPEG do dashboard ilegível");
    // The surface's own pixels are never filled; the JPEG bytes attached below carry the image.
    Surface surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, size->first, size->second),
                    cairo_surface_destroy);
    // The bytes are copied to the heap and handed to cairo with releaseCopy as their release
    // function. If the call fails, the copy is deleted here.
    auto* copy = new std::string(jpeg);
    const auto status = cairo_surface_set_mime_data(surface.get(), CAIRO_MIME_TYPE_JPEG,
                                                    reinterpret_cast<const unsigned char*>(copy->data()),
                                                    copy->size(), releaseCopy, copy);
    if (status != CAIRO_STATUS_SUCCESS) {
        delete copy;
        throw std::runtime_error(cairo_status_to_string(status));
    }
    return surface;
}

struct PngReader {
    const std::string& bytes;
    std::size_t at = 0;
};

cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length) {
    auto& reader = *static_cast<PngReader*>(closure);
    // Comparing the remaining bytes with the request avoids an overflowing sum. A request past the
    // end returns a read error, and the status check below turns it into an exception.
    if (reader.bytes.size() - reader.at < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, reader.bytes.data() + reader.at, length);
    reader.at += length;
    return CAIRO_STATUS_SUCCESS;
}

Surface pictureSurface(const std::string& picture) {
    // The leading bytes pick the decoder, and any other picture is refused.
    if (picture.starts_with("\xFF\xD8\xFF")) return jpegSurface(picture);
    if (picture.starts_with("\x89PNG")) {
        // The reader refers to the picture and is used only during the create call below.
        PngReader reader{picture};
        Surface surface(cairo_image_surface_create_from_png_stream(readPng, &reader), cairo_surface_destroy);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            throw std::runtime_error("Imagem PNG do dashboard ilegível");
        return surface;
    }
    throw std::runtime_error("A imagem do dashboard não é JPEG nem PNG");
}

// The picture keeps its proportions, as large as the box allows, centred in it.
void drawPicture(cairo_t* cr, cairo_surface_t* picture, double left, double top) {
    const double width = cairo_image_surface_get_width(picture);
    const double height = cairo_image_surface_get_height(picture);
    // For a 2000 by 1000 picture, scale = min(0.550, 0.467) = 0.467, so it is drawn 934.8 by 467.4
    // and shifted (1099.8 - 934.8) / 2 = 82.5 to the right and not down.
    const double scale = std::min(kPictureWidth / width, kPictureHeight / height);
    cairo_save(cr);
    cairo_translate(cr, left + (kPictureWidth - width * scale) / 2,
                    top + (kPictureHeight - height * scale) / 2);
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, picture, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BEST);
    cairo_paint(cr);
    // Restoring drops the translation and scale, so the next drawing starts from the plain pixel
    // space.
    cairo_restore(cr);
}

std::string formatted(std::time_t instant, const char* format) {
    std::tm local{};
    localtime_r(&instant, &local);
    char text[32];
    // strftime returns 0 when the text does not fit in 32 bytes, which gives an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

void drawHeader(cairo_t* cr, std::time_t printedAt) {
    const double top = kMargin + kHeaderTop;
    drawText(cr, "CorvaneBI", {kMargin, top, kTextWidth, 13, true});
    // The date box ends at margin + 1028.7 and the time box at margin + 1096.4, so both sit
    // right-aligned at the right edge of the text width.
    drawText(cr, formatted(printedAt, "%d/%m/%Y"),
             {kMargin + 904.0, top, 124.7, 13, false, PANGO_ALIGN_RIGHT});
    drawText(cr, formatted(printedAt, "%H:%M:%S"),
             {kMargin + 1032.1, top, 64.3, 13, false, PANGO_ALIGN_RIGHT});
}

void drawBand(cairo_t* cr, const ReportSnapshot& snapshot, cairo_surface_t* picture) {
    const double top = kMargin + kBandTop;
    drawText(cr, snapshot.title, {kMargin, top + 6.3, kTextWidth, 19});
    drawText(cr, snapshot.filterText, {kMargin, top + 36.0, kTextWidth, 16});
    // The picture box is placed at the bottom of the band, top + 531.7 - 467.4 = top + 64.3, below
    // the title at 6.3 and the filter text at 36.0.
    drawPicture(cr, picture, kMargin, top + kBandHeight - kPictureHeight);
}

}  // namespace

void renderShareReport(const std::vector<ReportSnapshot>& snapshots, const std::filesystem::path& pdf,
                       std::time_t printedAt) {
    // Every picture is read before the file is begun, so a bad one leaves no file behind.
    std::vector<Surface> pictures;
    for (const auto& snapshot : snapshots) pictures.push_back(pictureSurface(snapshot.picture));

    Surface surface(
        cairo_pdf_surface_create(pdf.c_str(), kPageWidth * kPointsPerPixel, kPageHeight * kPointsPerPixel),
        cairo_surface_destroy);
    std::unique_ptr<cairo_t, void (*)(cairo_t*)> cr(cairo_create(surface.get()), cairo_destroy);
    // Scaling by 0.75 once lets every layout number stay in pixels.
    cairo_scale(cr.get(), kPointsPerPixel, kPointsPerPixel);
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        // Every page's header shows the same print time.
        drawHeader(cr.get(), printedAt);
        drawBand(cr.get(), snapshots[i], pictures[i].get());
        cairo_show_page(cr.get());
    }
    // Drawing errors stay on the context, so one check after the loop covers every page.
    const cairo_status_t drawn = cairo_status(cr.get());
    // The context is released before the surface is finished, and finishing the surface writes the
    // file.
    cr.reset();
    cairo_surface_finish(surface.get());
    const cairo_status_t written = cairo_surface_status(surface.get());
    if (drawn != CAIRO_STATUS_SUCCESS || written != CAIRO_STATUS_SUCCESS) {
        std::error_code ignored;
        // The file is removed before throwing; if both checks failed, the drawing error is the one
        // reported.
        std::filesystem::remove(pdf, ignored);
        throw std::runtime_error(std::string("Erro ao gerar o PDF: ") +
                                 cairo_status_to_string(drawn != CAIRO_STATUS_SUCCESS ? drawn : written));
    }
}

}  // namespace corvane::dashboard
