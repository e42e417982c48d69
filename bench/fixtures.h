// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Orvandel
#pragma once

#include <string>

// The benchmark's inputs, made once per run in a temporary folder.
namespace fixtures {

std::string root();
// 100,000 files, half of them matching "*.bmp;*.gif" with mixed-case suffixes.
std::string bigFolder();
// A picture of w x h in the given form: "bmp24", "bmp8", "gif", "jpeg", "png",
// "tiff-strips" (LZW), "tiff-tiles" (deflate, 256 x 256 tiles), "webp" (lossy),
// "jxl" (lossy, distance 1, effort 7), "jxl-lossless", "heic" and "avif" (each
// its encoder's default quality, 8-bit 4:2:0).
std::string picture(const std::string& kind, int w, int h);
// A file whose header step is as long as a file can make it, sparse where it
// claims gigabytes: "jpeg-16000-com" (COM segments of 64 KB), "jpeg-64000-app9"
// (empty APP9 segments), "png-1000-chunks-8mb" and "png-200000-chunks-64kb"
// (private chunks before the data), "tiff-2000-tags-1mb" (unknown tags, each
// its own block) and "tiff-200-tags-30mb" (all pointing at one block).
std::string headerShape(const std::string& name);
// A folder of `count` pictures of that form and size (copies of two distinct
// ones, in turn), named so that they list in order.
std::string pictureFolder(const std::string& kind, int count, int w, int h);
// A folder under `under` of `count` pictures of that form and size, every one a
// picture of its own: its own grain, and a flat band across the middle (the
// middle fifth of its rows) whose colour gives the file's number, see bandColour.
// Made once and kept: a later call finds it whole and makes nothing.
std::string stepFolder(const std::string& kind, int count, int w, int h, const std::string& under);
// The band's colour of file `index`: its three base-6 digits, red first, each
// as a level 51 apart, so that a lossy encoder or a palette cannot blur one
// number into the next.
void bandColour(int index, int& r, int& g, int& b);

}
