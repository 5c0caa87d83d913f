/*
 * Checks the dashboard sharing flow: picture snapshots become a PDF report, snapshots are stored
 * per user in DASHCOMPARTILHA, the PDF is mailed to each recipient line through an SMTP peer that
 * uses implicit TLS, and the snapshots are then deleted. The local helpers build a PNG in memory
 * with zlib and run poppler's command-line tools (pdfinfo, pdftotext, pdftoppm) to inspect the
 * PDFs that were written. They also pull single MIME parts out of the messages the peer records.
 * ShareReportTest works in a temporary folder named after the process and removes it on teardown.
 * ShareDashboardTest uses the notification fixture's connection and SMTP setup, and removes its
 * one PDF path afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "dashboard/ShareDashboard.hpp"
#include "dashboard/ShareReport.hpp"
#include "framework/Base64.hpp"
#include "framework/Files.hpp"
#include "notifications/NotificationFixture.hpp"
#include "support/PeerProcess.hpp"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using dashboard::ReportSnapshot;

// Runs a shell command and returns everything it wrote to standard output. Standard error is not
// captured, so a tool's warnings never reach the returned text. pclose runs when the unique_ptr
// goes out of scope and waits for the command to end, so any file the command wrote is complete
// once this returns.
std::string commandOutput(const std::string& command) {
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buffer[4096];
    while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

// Appends one PNG chunk: a 4-byte big-endian length of the data only, then the type letters
// followed by the data, then a CRC-32 over type and data but not over the length. IEND with empty
// data therefore comes to 12 bytes: length 0, the four type letters and the CRC of those letters.
void appendChunk(std::string& png, const char* type, const std::string& data) {
    const auto be32 = [&](std::uint32_t v) {
        // Writes the most significant byte first; 300, for example, becomes the bytes 00 00 01 2C.
        for (int shift = 24; shift >= 0; shift -= 8) png += static_cast<char>((v >> shift) & 0xFF);
    };
    be32(static_cast<std::uint32_t>(data.size()));
    // Type and data are joined into one buffer because the CRC has to cover both in that order.
    const std::string typed = type + data;
    png += typed;
    // Starting crc32 from 0 gives zlib's plain CRC-32 of the buffer, with nothing carried over
    // from earlier data.
    be32(static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), typed.size())));
}

// A picture of four coloured bands (RGB PNG), so a rendering of it is anything but blank.
std::string bandsPng(int width, int height) {
    // Holds the uncompressed scanlines, each of them a filter byte followed by width × 3 colour
    // bytes.
    std::string raw;
    for (int y = 0; y < height; ++y) {
        // Filter type 0 stores the row unchanged, so the colour bytes below go in as they are.
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            static const unsigned char kColours[4][3] = {
                {200, 30, 30}, {30, 160, 60}, {20, 60, 200}, {20, 20, 20}};
            // Splits the width into four equal bands. For width 600, columns 0–149 take colour 0,
            // columns 150–299 colour 1, and so on; since x stays below width, the index stays
            // below 4.
            const auto* colour = kColours[(x * 4) / width];
            raw.append(reinterpret_cast<const char*>(colour), 3);
        }
    }
    uLongf size = compressBound(raw.size());
    std::string packed(size, '\0');
    compress(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
             raw.size());
    packed.resize(size);
    std::string header;
    // IHDR begins with width and then height, each as 4 big-endian bytes.
    for (int v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) header += static_cast<char>((v >> shift) & 0xFF);
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB
    // The fixed PNG signature comes before the chunks, and IHDR must be first and IEND last, the
    // order the three calls below keep.
    std::string png = "\x89PNG\r\n\x1a\n";
    appendChunk(png, "IHDR", header);
    appendChunk(png, "IDAT", packed);
    appendChunk(png, "IEND", "");
    return png;
}

// How varied the grey levels of the lower part of page one are (where the picture sits): 0 for a blank box.
double pictureSpread(const fs::path& pdf) {
    // With -singlefile, pdftoppm adds no page number to the output name, so the grey image of page
    // one lands at page.pgm next to the PDF. Rendering at 24 dpi keeps the image small.
    const fs::path prefix = pdf.parent_path() / "page";
    commandOutput("pdftoppm -gray -r 24 -f 1 -l 1 -singlefile '" + pdf.string() + "' '" + prefix.string() +
                  "'");
    const std::string pgm = framework::readWholeFile(prefix.string() + ".pgm");
    int width = 0, height = 0, depth = 0, consumed = 0;
    // Reads the binary PGM header. %n records how many characters the header took, and the +1
    // below skips the single whitespace byte between the maximum value and the pixels.
    std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &width, &height, &depth, &consumed);
    const std::string pixels = pgm.substr(static_cast<std::size_t>(consumed) + 1);
    double sum = 0, squares = 0, n = 0;
    // Samples rows from 40% to 90% of the height. For a height of 198 that is rows 79 to 177,
    // since 198*4/10 = 79 and 198*9/10 = 178 is exclusive.
    for (int y = height * 4 / 10; y < height * 9 / 10; ++y)
        for (int x = 0; x < width; ++x) {
            const double v = static_cast<unsigned char>(pixels[static_cast<std::size_t>(y * width + x)]);
            sum += v, squares += v * v, ++n;
        }
    // Standard deviation taken as the mean of squares minus the square of the mean. A uniform area
    // gives 0, and the tests ask for more than 20.
    return std::sqrt(squares / n - (sum / n) * (sum / n));
}

class ShareReportTest : public ::testing::Test {
  protected:
    // The process id in the folder name keeps test processes that run side by side apart. The
    // destructor removes the folder and everything written into it.
    ShareReportTest() : folder_(fs::temp_directory_path() / ("cv-share-" + std::to_string(::getpid()))) {
        fs::create_directories(folder_);
    }
    ~ShareReportTest() override { fs::remove_all(folder_); }
    fs::path folder_;
};

// 841.89 × 595.2 points is A4 with the width larger than the height, which is landscape.
TEST_F(ShareReportTest, PrintsOneLandscapeA4PagePerSnapshotWithItsTextsAndPicture) {
    const fs::path fromPng = folder_ / "png.pdf";
    dashboard::renderShareReport(
        {{"Regiões de vendas €", "Filtro(s) ativos: Região: Sul | Filial: Água Branca", bandsPng(600, 300)}},
        fromPng, 0);
    const std::string info = commandOutput("pdfinfo '" + fromPng.string() + "'");
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(Page size:\s+841\.89 x 595\.2\d* pts \(A4\))")))
        << info;
    const std::string text = commandOutput("pdftotext -layout '" + fromPng.string() + "' -");
    // Besides the snapshot's title and filter line, the page has to carry the text CorvaneBI. The
    // accented letters and the euro sign check that non-ASCII text survives into the PDF.
    for (const char* expected :
         {"CorvaneBI", "Regiões de vendas €", "Filtro(s) ativos: Região: Sul | Filial: Água Branca"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << " in\n" << text;
    EXPECT_GT(pictureSpread(fromPng), 20.0);

    // A real JPEG (poppler's rendering of that page) is embedded as it is, compressed, and shows.
    commandOutput("pdftoppm -jpeg -r 40 -singlefile '" + fromPng.string() + "' '" +
                  (folder_ / "shot").string() + "'");
    // pdftoppm with -jpeg and -singlefile writes shot.jpg, so the test gets a real JPEG without
    // having to store one.
    const std::string jpeg = framework::readWholeFile(folder_ / "shot.jpg");
    const fs::path fromJpeg = folder_ / "jpeg.pdf";
    // A JPEG and a PNG snapshot together must give two pages, one for each entry.
    dashboard::renderShareReport({{"Um", "", jpeg}, {"Dois", "", bandsPng(40, 40)}}, fromJpeg, 0);
    const std::string pdf = framework::readWholeFile(fromJpeg);
    // The DCTDecode filter and the exact JPEG bytes in the file show that the JPEG went in without
    // being decoded and encoded again.
    EXPECT_NE(pdf.find("/DCTDecode"), std::string::npos);
    EXPECT_NE(pdf.find(jpeg), std::string::npos) << "the JPEG bytes are kept as they are";
    EXPECT_TRUE(std::regex_search(commandOutput("pdfinfo '" + fromJpeg.string() + "'"),
                                  std::regex(R"(Pages:\s+2\n)")));
    // Page one holds the JPEG, so its spread shows that the passed-through image actually renders.
    EXPECT_GT(pictureSpread(fromJpeg), 20.0);
}

TEST_F(ShareReportTest, AnUnreadablePictureFailsWithoutLeavingAFile) {
    const fs::path pdf = folder_ / "bad.pdf";
    // Each input fails to read as a picture. The existence check runs after every attempt, so a
    // partial file left by any one of them is caught.
    for (const std::string& picture : {std::string("GIF89a..."), std::string("\xFF\xD8\xFF\xE0 truncated"),
                                       std::string("\x89PNG\r\n\x1a\n broken")}) {
        EXPECT_THROW(dashboard::renderShareReport({{"t", "", picture}}, pdf, 0), std::runtime_error);
        EXPECT_FALSE(fs::exists(pdf));
    }
}

// The part of a received message whose headers hold the marker, its transfer encoding undone.
std::string part(const nlohmann::json& record, const std::string& marker) {
    // The peer's record stores the whole message as base64 under "content".
    const std::string content = framework::base64Decode(record.at("content").get<std::string>());
    const auto named = content.find(marker);
    if (named == std::string::npos) return {};
    // The part's body starts after the blank line that ends its headers and runs to the next
    // boundary line, which begins with CRLF and "--". If the marker is missing, the function
    // returns an empty string.
    const auto start = content.find("\r\n\r\n", named) + 4;
    // The body is base64-decoded here, so the function only fits parts sent with that transfer
    // encoding.
    return framework::base64Decode(content.substr(start, content.find("\r\n--", start) - start));
}

std::string attachment(const nlohmann::json& record, const std::string& fileName) {
    // Finds the attachment by the filename parameter in its part headers.
    return part(record, "filename=\"" + fileName + "\"");
}

class ShareDashboardTest : public NotificationFixture {
  protected:
    // One PDF path per process. The destructor removes it even when a test never wrote it.
    fs::path pdf_ = fs::temp_directory_path() / ("cv-share-mail-" + std::to_string(::getpid()) + ".pdf");
    ~ShareDashboardTest() override { fs::remove(pdf_); }
    static server::NotificationSettings peerSettings() {
        server::NotificationSettings settings;
        // Points the client's CA file at the peer process's CA, so the TLS connection to the test
        // peer can be set up.
        settings.caFile = PeerProcess::caFile();
        return settings;
    }
    // Counts the rows of every user, which lets a test see that another user's snapshot stays.
    std::string snapshotCount() { return scalar("SELECT COUNT(*) FROM DASHCOMPARTILHA"); }
};

TEST_F(ShareDashboardTest, SnapshotsArePrintedMailedToEachLineAndDeleted) {
    PeerProcess smtp({"smtp", "--tls", "implicit"});
    useSmtp(smtp.port());
    const std::string longFilter = "Filtro(s) ativos: " + std::string(600, 'x');
    dashboard::storeSnapshot(conn(), "2", 7, "Painel de vendas", framework::base64Encode(bandsPng(80, 40)),
                             longFilter);
    dashboard::storeSnapshot(conn(), "3", 7, "De outro usuário", framework::base64Encode("x"), "");
    EXPECT_EQ(scalar("SELECT LENGTH(TEXTO_FILTRO) FROM DASHCOMPARTILHA WHERE SEQ_PLA_USUARIO = '2'"), "500");

    dashboard::exportReportPdf(conn(), "2", 7, pdf_);
    // Of the three recipient lines, the empty one is skipped and the comma-separated one becomes a
    // single mail to two addresses, so exactly two mails arrive.
    dashboard::sendShareEmail("Vendas € “hoje”", "CorvaneBI", "<p>Olá <b>equipe</b></p>",
                              {"ana@example.com", "", "bia@example.com, caio@example.com"}, pdf_, conn(),
                              peerSettings());
    const auto mails = smtp.waitFor(2);
    ASSERT_EQ(mails.size(), 2u);
    EXPECT_EQ(decodeMail(mails[0]).rcptTos, std::vector<std::string>{"ana@example.com"});
    EXPECT_EQ(decodeMail(mails[1]).rcptTos,
              (std::vector<std::string>{"bia@example.com", "caio@example.com"}));
    for (const auto& mail : mails) {
        EXPECT_EQ(attachment(mail, "Dashboard.pdf"), framework::readWholeFile(pdf_));
        // The subject holds non-ASCII characters and quote marks, so it travels as encoded header
        // words and must decode back to the same text.
        EXPECT_EQ(decodeHeaderWords(decodeMail(mail).header("subject")), "Vendas € “hoje”");
    }
    EXPECT_EQ(part(mails[0], "Content-Type: text/html"), "<p>Olá <b>equipe</b></p>") << "the body as written";

    dashboard::deleteSnapshots(conn(), "2", 7);
    EXPECT_EQ(snapshotCount(), "1") << "another user's snapshot stays";
    // With the user's snapshots deleted, exporting has nothing to print and throws instead of
    // writing a file.
    EXPECT_THROW(dashboard::exportReportPdf(conn(), "2", 7, pdf_.string() + ".none"), std::runtime_error);
}

TEST_F(ShareDashboardTest, ARefusedRecipientEndsTheLoopAndTheErrorNamesWhoGotIt) {
    // The peer refuses the second address, so the first mail goes out and the loop stops before
    // the third.
    PeerProcess smtp({"smtp", "--tls", "implicit", "--refuse", "bia@example.com"});
    useSmtp(smtp.port());
    std::string error;
    try {
        dashboard::sendShareEmail("Assunto", "CorvaneBI", "<p>corpo</p>",
                                  {"ana@example.com", "bia@example.com", "caio@example.com"}, pdf_, conn(),
                                  peerSettings());
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    // The message nests the send error inside the email routine's error, then lists who got the
    // mail and who did not, with the unsent addresses separated by semicolons.
    EXPECT_TRUE(error.starts_with("Erro na rotina de email: Erro no envio do email: ")) << error;
    EXPECT_NE(
        error.find("Enviado para: ana@example.com. Não enviado para: bia@example.com; caio@example.com."),
        std::string::npos)
        << error;
    EXPECT_EQ(smtp.waitFor(1).size(), 1u);
    // pdf_ is never exported in this test, so the mail that got through has no attachment part and
    // part() returns empty.
    EXPECT_TRUE(attachment(smtp.received()[0], "Dashboard.pdf").empty()) << "no file, no attachment";
}

}  // namespace
}  // namespace corvane::test
