// SPDX-FileCopyrightText: 2026 The Tumblevale developers
//
// SPDX-License-Identifier: GPL-3.0-or-later

// The site held in memory: only the files read at the start, each with its
// type, its gzip form and its entity tag, and the server's marker in the page.

#include "TempDirectory.h"
#include "server/StaticSite.h"

#include <zlib.h>

#include <filesystem>

namespace {

// Inflates the whole stream in one call into a buffer of 1 MiB; adding 16 to the window bits of 15
// makes zlib read only the gzip wrapper, and a body longer than the buffer ends short of
// Z_STREAM_END and fails the expectation.
std::string gunzip(const std::string& data)
{
    z_stream stream{};
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // total_out counts the bytes written, so the buffer is cut to the body.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

class StaticSiteTest : public TempDirectoryTest
{
};

TEST_F(StaticSiteTest, ServesOnlyTheFilesOfItsFolder)
{
    std::filesystem::create_directories(m_dir / "site" / "sub");
    // The capitals in HEAD check that the marker still lands after the head tag, and the 2000
    // letters make gzip worth its while.
    const std::string page = "<!DOCTYPE html>\n<html>\n<HEAD>\n<title>T</title>\n</head><body>" +
                             std::string(2000, 'x') + "</body></html>\n";
    writeFile("site/index.html", page);
    writeFile("site/app.js", "console.log(1);");
    writeFile("site/tumblevale.wasm", std::string("\0asm", 4));
    writeFile("site/sub/rules.txt", "rules");
    writeFile("secret.txt", "secret");
    // The link points outside the folder, so the count of 4 below (page, script, wasm, rules)
    // shows it was not read.
    std::filesystem::create_symlink(m_dir / "secret.txt", m_dir / "site" / "link.txt");

    StaticSite site;
    std::string error;
    ASSERT_TRUE(site.load(path("site"), error)) << error;
    EXPECT_EQ(site.fileCount(), 4u);

    // The query and the fragment are dropped, and "/" names the page.
    const SiteFile* index = site.find("/?room=4815162342108");
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(site.find("/"), index);
    EXPECT_EQ(site.find("/index.html#x"), index);
    EXPECT_EQ(index->type, "text/html; charset=utf-8");
    EXPECT_NE(index->body.find("<HEAD>\n<meta name=\"tumblevale-server\" content=\"1\">\n<title>"),
              std::string::npos);
    ASSERT_FALSE(index->gzipped.empty());
    EXPECT_EQ(gunzip(index->gzipped), index->body);
    // The plain and the gzip forms carry their own tags, each quoted.
    EXPECT_NE(index->etag, index->gzipEtag);
    EXPECT_EQ(index->etag.front(), '"');

    EXPECT_EQ(site.find("/tumblevale.wasm")->type, "application/wasm");
    EXPECT_EQ(site.find("/app.js")->type, "text/javascript; charset=utf-8");
    EXPECT_TRUE(site.find("/app.js")->gzipped.empty()) << "a file gzip does not shrink is sent as it is";
    EXPECT_EQ(site.find("/sub/rules.txt")->body, "rules");
    // An escaped slash is decoded before the lookup.
    EXPECT_EQ(site.find("/sub%2frules.txt")->body, "rules");

    // Refused: the link, climbs out in plain and escaped form, a double slash, folders, a target
    // without its leading slash or with a trailing one, broken escapes and an escaped NUL.
    for (const char* target : {"/link.txt", "/../secret.txt", "/sub/../../secret.txt", "/%2e%2e/secret.txt",
                               "//etc/passwd", "/sub", "/sub/", "index.html", "", "/index.html/",
                               "/%", "/%zz", "/app.js%00"}) {
        EXPECT_EQ(site.find(target), nullptr) << target;
    }
}

TEST_F(StaticSiteTest, AFolderWithoutAPageIsRefused)
{
    std::string error;
    StaticSite missing;
    EXPECT_FALSE(missing.load(path("none"), error));
    EXPECT_FALSE(error.empty());
    std::filesystem::create_directories(m_dir / "empty");
    StaticSite empty;
    EXPECT_FALSE(empty.load(path("empty"), error));
    // Only the empty folder's reason must name the page.
    EXPECT_NE(error.find("index.html"), std::string::npos);
}

TEST_F(StaticSiteTest, ChangedContentChangesTheEntityTag)
{
    StaticSite site;
    // add takes content straight, with no folder to read.
    site.add("a.css", "body { color: red; }");
    site.add("b.css", "body { color: blue; }");
    EXPECT_NE(site.find("/a.css")->etag, site.find("/b.css")->etag);
    // Text without a head tag comes back unchanged.
    EXPECT_EQ(WithServerMarker("<p>no head</p>"), "<p>no head</p>");
}

} // namespace
