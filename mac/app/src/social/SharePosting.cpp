/*
 * Reads pictures from disk, converts them between pixels and encoded bytes, and posts them as
 * multipart forms to Tencent, Sina and Facebook. An upload builds a field list, has it encoded
 * around a boundary that its values do not contain, and passes the finished request to the
 * PostStarter the caller supplied. Answers come back through the PostAnswers callbacks, which may
 * run after the upload function has returned. The pixel converters stand beside that path: the
 * upload functions send bytes as they get them and never recompress.
 */
#include "app/social/SharePosting.h"

#include <fcntl.h>
#include <png.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/image/ImageFile.h"
#include "app/social/OAuth1.h"
#include "app/social/SocialLogin.h"
#include "ui/services/Resources.h"

namespace vq::app {

namespace {

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

const char* contentTypeOf(const std::string& bytes) {
    switch (ui::ImageTypeOf(bytes)) {
    case ui::ImageType::Png:
        return "image/png";
    case ui::ImageType::Jpeg:
        return "image/jpeg";
    case ui::ImageType::Gif:
        return "image/gif";
    case ui::ImageType::Tiff:
        return "image/tiff";
    case ui::ImageType::Bmp:
        return "image/bmp";
    case ui::ImageType::Unknown:
        break;
    }
    return "application/octet-stream";
}

// Rows are taken to be packed without padding, so the vector must hold exactly width * height * 3
// bytes. The callers pass red, green, blue order.
ui::SharedPixels pixelsOf(std::vector<uint8_t> bytes, int width, int height) {
    ui::SharedPixels p;
    p.width = width;
    p.height = height;
    p.stride = width * 3;
    p.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    return p;
}

// Pictures larger than this are refused rather than decoded (a hostile file cannot make us
// allocate gigabytes).
constexpr int64_t kMaxPixels = 64ll << 20;

// The result stays an empty SharedPixels unless both the header and the body decode, and each path
// after the handle is made runs through the one tjDestroy at the end.
ui::SharedPixels decodeJpeg(const std::string& bytes) {
    tjhandle h = tjInitDecompress();
    if (!h) return {};
    int w = 0, hgt = 0, sub = 0, space = 0;
    ui::SharedPixels out;
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    // The header is read first so that the size is known before memory is taken. The product is
    // formed in 64 bits because two large int sides could overflow: 8192 by 8192 is 67,108,864,
    // exactly kMaxPixels, and still passes.
    if (tjDecompressHeader3(h, src, static_cast<unsigned long>(bytes.size()), &w, &hgt, &sub, &space) == 0 && w > 0 &&
        hgt > 0 && int64_t(w) * hgt <= kMaxPixels) {
        std::vector<uint8_t> rgb(size_t(w) * size_t(hgt) * 3);
        if (tjDecompress2(h, src, static_cast<unsigned long>(bytes.size()), rgb.data(), w, w * 3, hgt, TJPF_RGB, 0) ==
            0)
            out = pixelsOf(std::move(rgb), w, hgt);
    }
    tjDestroy(h);
    return out;
}

ui::SharedPixels decodePng(const std::string& bytes) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return {};
    if (image.width == 0 || image.height == 0 || int64_t(image.width) * image.height > kMaxPixels) {
        png_image_free(&image);
        return {};
    }
    // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and it
    // makes libpng convert grey, palette or alpha pictures to three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    // With no background given, libpng blends transparent pixels onto what the buffer already
    // holds. The vector starts as zeros, so transparency comes out black. A row stride of 0 means
    // packed rows, as pixelsOf expects.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    return pixelsOf(std::move(rgb), int(image.width), int(image.height));
}

// ---- the URL loader's requests

class LoaderRequest final : public PostRequest, private UrlConnectionDelegate {
public:
    // Logging comes first because the request is moved into the connection on the next line. The
    // callbacks are stored before the start, so an early answer would already find them.
    LoaderRequest(UrlRequest request, PostAnswers answers) : answers_(std::move(answers)) {
        socialLog("share: " + request.method + " " + loggableAddress(request.url));
        connection_ = UrlConnection::start(std::move(request), this);
    }
    // The connection was given a bare pointer to this object as its delegate, so it has to be
    // cancelled before the object goes. Whoever starts a request must therefore hold on to it
    // until the answer is in, as dropping it ends the upload.
    ~LoaderRequest() override { cancel(); }
    void cancel() override {
        if (connection_) connection_->cancel();
    }
    const UrlRequest& request() const override { return connection_->request(); }

private:
    void connectionDidReceiveResponse(UrlConnection&, const UrlResponse& r) override {
        if (answers_.response) answers_.response(r.statusCode);
    }
    void connectionDidReceiveData(UrlConnection&, std::string_view data) override {
        if (answers_.data) answers_.data(data);
    }
    void connectionDidFinishLoading(UrlConnection&, const std::string&) override {
        if (answers_.finished) answers_.finished();
    }
    void connectionDidFailWithError(UrlConnection&, UrlError e, const std::string& detail) override {
        socialLog(std::string("share: request failed: ") + urlErrorName(e));
        if (answers_.failed) answers_.failed(e, detail);
    }
    PostAnswers answers_;
    std::shared_ptr<UrlConnection> connection_;
};

// The header and the body must carry the same boundary, so it is chosen once, from the fields,
// before either is written.
UrlRequest multipartPost(std::string url, const FormFields& fields) {
    UrlRequest r;
    r.method = "POST";
    r.url = std::move(url);
    const std::string boundary = makeBoundary(fields);
    r.headers = {{"Content-Type", "multipart/form-data; boundary=" + boundary}};
    r.body = encodeMultipart(fields, boundary);
    r.idleTimeoutSec = 30;
    r.answerChallenges = false;
    return r;
}

} // namespace

// ---- pictures

std::optional<std::string> readPictureFile(const std::string& path, size_t maxBytes) {
    if (path.empty()) return std::nullopt;
    // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps the open
    // from hanging on a pipe that has no writer.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> out;
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read even if the path is replaced meanwhile. Directories, pipes and devices are turned away
    // here.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= maxBytes) {
        std::string bytes;
        bytes.resize(size_t(st.st_size));
        size_t done = 0;
        bool ok = true;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            // A zero before the expected size means the file shrank after fstat. That counts as a
            // failure, so a caller gets the whole picture or nothing, never a shortened one.
            if (n <= 0)
                ok = false;
            else
                done += size_t(n);
        }
        // An empty file skips the loop and gives an empty string, which differs from nullopt;
        // callers that need content must test for both.
        if (ok) out = std::move(bytes);
    }
    ::close(fd);
    return out;
}

// The type is judged by the bytes, not by a file name. Only JPEG and PNG are decoded; other types,
// including ones contentTypeOf can name, give an empty result.
ui::SharedPixels decodePicture(const std::string& bytes) {
    switch (ui::ImageTypeOf(bytes)) {
    case ui::ImageType::Jpeg:
        return decodeJpeg(bytes);
    case ui::ImageType::Png:
        return decodePng(bytes);
    default:
        return {};
    }
}

std::string pngDataOf(const ui::SharedPixels& picture) {
    if (!picture.valid()) return {};
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(picture.width);
    image.height = png_uint_32(picture.height);
    image.format = picture.format == ui::PixelFormat::BGR24 ? PNG_FORMAT_BGR : PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // libpng is run twice: with a null buffer it only reports the size needed, and the second call
    // writes into a string of that size.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, picture.bytes->data(), picture.stride, nullptr) ||
        size == 0) {
        png_image_free(&image);
        return {};
    }
    std::string out(size, '\0');
    if (!png_image_write_to_memory(&image, out.data(), &size, 0, picture.bytes->data(), picture.stride, nullptr)) {
        png_image_free(&image);
        return {};
    }
    out.resize(size);
    return out;
}

// Brings blue-first pictures into red-first order before encoding; other pictures go to jpegDataOf
// unchanged.
std::string jpegDataAtLowestQuality(const ui::SharedPixels& picture) {
    ui::SharedPixels rgb = picture;
    if (picture.valid() && picture.format == ui::PixelFormat::BGR24) {
        std::vector<uint8_t> swapped(size_t(picture.width) * size_t(picture.height) * 3);
        for (int y = 0; y < picture.height; ++y) {
            const uint8_t* row = picture.bytes->data() + size_t(y) * size_t(picture.stride);
            for (int x = 0; x < picture.width; ++x) {
                // Source rows step by stride, output rows by width * 3, which drops any padding.
                // With width 5 and stride 16, row 1 starts at byte 16 of the source and at byte 15
                // of the output.
                uint8_t* o = swapped.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
                o[0] = row[x * 3 + 2];
                o[1] = row[x * 3 + 1];
                o[2] = row[x * 3];
            }
        }
        rgb = pixelsOf(std::move(swapped), picture.width, picture.height);
    }
    // The coder's scale starts at quality 1: that is what a factor of 0.0 asks for.
    const std::vector<uint8_t> data = jpegDataOf(rgb, 0.01);
    return std::string(data.begin(), data.end());
}

// ---- multipart

std::string encodeMultipart(const FormFields& fields, const std::string& boundary) {
    std::string body;
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        if (const auto* text = std::get_if<std::string>(&value)) {
            body += "Content-Disposition: form-data; name=\"" + name + "\"\r\n\r\n";
            body += *text;
        } else {
            const auto& file = std::get<FormFile>(value);
            body += "Content-Disposition: form-data; name=\"" + name + "\"; filename=\"" + file.filename + "\"\r\n";
            body += "Content-Type: " + file.contentType + "\r\n\r\n";
            body += file.bytes;
        }
        body += "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// A boundary found inside a value would end that part early, so each candidate is searched for in
// the texts and file bytes. After eight clashes two nonces are joined instead.
std::string makeBoundary(const FormFields& fields) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string b = "----vqform" + oauth1::makeNonce();
        bool clash = false;
        for (const auto& [name, value] : fields) {
            // Both branches name an existing string, so this binds a reference and does not copy
            // the picture.
            const std::string& v = std::holds_alternative<std::string>(value) ? std::get<std::string>(value)
                                                                              : std::get<FormFile>(value).bytes;
            if (v.find(b) != std::string::npos) clash = true;
        }
        if (!clash) return b;
    }
    return "----vqform" + oauth1::makeNonce() + oauth1::makeNonce();
}

// ---- requests

PostStarter urlLoaderStarter() {
    return [](UrlRequest request, PostAnswers answers) -> std::shared_ptr<PostRequest> {
        return std::make_shared<LoaderRequest>(std::move(request), std::move(answers));
    };
}

// ---- Tencent

std::shared_ptr<PostRequest> tencentPublishWithPicture(const TencentOpenApi& api, const TencentPicturePost& post,
                                                       const std::string& apiBase, const PostStarter& start,
                                                       TencentPublishDone done) {
    // The outcome tells the caller how far things got: nullopt means nothing was sent, "fail" a
    // transport or HTTP failure or a refusal by the service, "success" an accepted post, and other
    // text is the start of an answer that could not be read. With nullopt the callback runs before
    // this function returns null.
    auto answer = [done](std::optional<std::string> outcome) {
        if (done) done(outcome);
    };
    if (api.appKey().empty() || api.accessToken().empty() || api.openid().empty() || apiBase.empty()) {
        answer(std::nullopt);
        return nullptr;
    }
    const auto bytes = readPictureFile(post.picturePath);
    if (!bytes || bytes->empty()) {
        answer(std::nullopt);
        return nullptr;
    }
    FormFields fields = {{"oauth_consumer_key", api.appKey()},
                         {"access_token", api.accessToken()},
                         {"openid", api.openid()},
                         {"clientip", post.clientIp},
                         {"oauth_version", std::string("2.a")},
                         {"scope", std::string("all")},
                         {"format", post.format},
                         {"content", post.content}};
    // Coordinates are left out of the form altogether when absent, not sent as empty fields.
    if (post.longitude) fields.emplace_back("longitude", *post.longitude);
    if (post.latitude) fields.emplace_back("latitude", *post.latitude);
    fields.emplace_back("syncflag", post.syncFlag);
    fields.emplace_back("pic", FormFile{fileNameOf(post.picturePath), contentTypeOf(*bytes), *bytes});

    struct State {
        long status = 0;
        std::string body;
    };
    // The callbacks run after this function's locals are gone, so they share the status and the
    // body through this pointer.
    auto state = std::make_shared<State>();
    PostAnswers answers;
    answers.response = [state](long status) { state->status = status; };
    answers.data = [state](std::string_view d) {
        // Keeps the first 65,536 bytes and lets the rest go by. With 65,000 held, a chunk of 1,000
        // adds only 536.
        if (state->body.size() < 65536) state->body.append(d.substr(0, 65536 - state->body.size()));
    };
    answers.finished = [state, answer] {
        // The status decides before the body is looked at, so an error page is never searched for
        // a result.
        if (state->status < 200 || state->status > 299) return answer(std::string("fail"));
        answer(readTencentPublishAnswer(state->body));
    };
    answers.failed = [answer](UrlError, const std::string&) { answer(std::string("fail")); };
    // The path is joined without a slash, so apiBase must end in one. The Facebook function adds
    // its own slash, and graphBase must come without it.
    return start(multipartPost(apiBase + "t/add_pic", fields), std::move(answers));
}

// ---- Sina, Facebook

std::shared_ptr<PostRequest> sinaUploadStatus(const std::string& accessToken, const std::string& status,
                                              const std::string& png, const std::string& apiBase,
                                              const PostStarter& start, PostAnswers answers) {
    // The picture comes from memory and has no name of its own, so a fixed one is sent to make the
    // part a file.
    const FormFields fields = {
        {"access_token", accessToken}, {"status", status}, {"pic", FormFile{"pic.png", "image/png", png}}};
    return start(multipartPost(apiBase + "statuses/upload.json", fields), std::move(answers));
}

std::shared_ptr<PostRequest> facebookUploadPhoto(const std::string& accessToken, const std::string& filePath,
                                                 const std::string& message, const std::string& graphBase,
                                                 const PostStarter& start, PostAnswers answers) {
    const auto bytes = readPictureFile(filePath).value_or(std::string{});
    const FormFields fields = {{"file", FormFile{fileNameOf(filePath), contentTypeOf(bytes), bytes}},
                               {"message", message}};
    // The token travels in the query, not as a form field, so it is percent-encoded to keep
    // characters such as "&" or "+" from changing the address.
    return start(multipartPost(graphBase + "/me/photos?access_token=" + oauth1::percentEncode(accessToken), fields),
                 std::move(answers));
}

} // namespace vq::app
