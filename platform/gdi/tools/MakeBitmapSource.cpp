// Build tool: writes a 24-bit BMP picture of the given size as C++ source, for a module's bitmap
// resource. The picture is a dark slate ground, lighter towards the middle, with a ring in the centre.
//   MakeBitmapSource <width> <height> <symbol> <output.cpp>
// The source defines `extern const unsigned char <symbol>[]` and `extern const size_t <symbol>Size`.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::vector<uint8_t> picture(int width, int height) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    const uint32_t pixels = stride * static_cast<uint32_t>(height);
    std::vector<uint8_t> out;
    out.reserve(54 + pixels);
    out.push_back('B');
    out.push_back('M');
    put32(out, 54 + pixels);
    put32(out, 0);
    put32(out, 54);
    put32(out, 40);
    put32(out, static_cast<uint32_t>(width));
    put32(out, static_cast<uint32_t>(height)); // bottom line first
    put16(out, 1);
    put16(out, 24);
    put32(out, 0); // BI_RGB
    put32(out, pixels);
    put32(out, 2835); // 72 dpi
    put32(out, 2835);
    put32(out, 0);
    put32(out, 0);
    const double cx = width / 2.0, cy = height / 2.0, ring = std::min(width, height) / 5.0;
    for (int row = height - 1; row >= 0; --row) {
        const int distance = std::abs(2 * row - height) / 2;
        const int level = 0x50 - distance * 0x28 / (height / 2 + 1);
        for (int x = 0; x < width; ++x) {
            const double r = std::hypot(x + 0.5 - cx, row + 0.5 - cy);
            const int lift = std::fabs(r - ring) < 2.0 ? 0x30 : 0;
            out.push_back(static_cast<uint8_t>(level + 0x10 + lift)); // blue
            out.push_back(static_cast<uint8_t>(level + lift));        // green
            out.push_back(static_cast<uint8_t>(level - 0x08 + lift)); // red
        }
        for (uint32_t pad = static_cast<uint32_t>(width) * 3; pad < stride; ++pad)
            out.push_back(0);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s <width> <height> <symbol> <output.cpp>\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]), height = atoi(argv[2]);
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
        fprintf(stderr, "%s: bad size\n", argv[0]);
        return 2;
    }
    const std::string symbol = argv[3];
    const std::vector<uint8_t> bmp = picture(width, height);
    FILE* f = fopen(argv[4], "w");
    if (!f) {
        perror(argv[4]);
        return 1;
    }
    fprintf(f, "// Made by MakeBitmapSource at build time: a %d x %d 24-bit BMP picture.\n", width, height);
    fprintf(f, "#include <cstddef>\n\nextern const unsigned char %s[];\nextern const size_t %sSize;\n", symbol.c_str(),
            symbol.c_str());
    fprintf(f, "alignas(4) const unsigned char %s[] = {\n", symbol.c_str());
    for (size_t i = 0; i < bmp.size(); ++i)
        fprintf(f, "%u,%s", bmp[i], i % 32 == 31 ? "\n" : "");
    fprintf(f, "};\nconst size_t %sSize = sizeof %s;\n", symbol.c_str(), symbol.c_str());
    return fclose(f) == 0 ? 0 : 1;
}
