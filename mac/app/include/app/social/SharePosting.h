#pragma once
// Posting a snapshot to the social networks: pictures read from and written to files (JPEG through
// libturbojpeg, PNG through libpng), the multipart form bodies, the posting requests over the URL
// loader, and the posting side of the network clients (Tencent's publish with picture, Sina's
// upload, Facebook's photo upload).
//
// The networks' API addresses are settings with no built-in value (the keys below). A logged
// address is cut at "?", so no token that travels in an address reaches a log.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/social/SharePostReaders.h"
#include "foundation/UrlLoader.h"
#include "ui/controls/Controls.h"

namespace vq::app {

class TencentOpenApi;

namespace social_keys {
inline constexpr const char* kTencentApiBase = "TencentWeiboAPIBaseURL";  // ends in "/"; "t/add_pic" follows
inline constexpr const char* kSinaApiBase = "SinaWeiboAPIBaseURL";        // ends in "/"; "statuses/upload.json"
inline constexpr const char* kFacebookGraphBase = "FacebookGraphBaseURL"; // no "/" at the end; "/me/photos"
} // namespace social_keys

// ---- Pictures -------------------------------------------------------------------------------

// The file's bytes when it is a regular file of at most maxBytes (links are not followed).
std::optional<std::string> readPictureFile(const std::string& path, size_t maxBytes = 32u << 20);
// A JPEG or PNG picture decoded to RGB24; invalid pixels when it is neither or does not decode.
ui::SharedPixels decodePicture(const std::string& bytes);
// The picture as PNG (8-bit RGB, no extra chunks); empty when the picture is invalid.
std::string pngDataOf(const ui::SharedPixels& picture);
// The JPEG data of a picture at the strongest compression (a factor of 0.0: the coder's lowest
// quality); empty when the picture is invalid.
std::string jpegDataAtLowestQuality(const ui::SharedPixels& picture);

// ---- Multipart form bodies ------------------------------------------------------------------

struct FormFile {
    std::string filename;
    std::string contentType;
    std::string bytes;
};
using FormValue = std::variant<std::string, FormFile>;
using FormFields = std::vector<std::pair<std::string, FormValue>>;

// multipart/form-data: for each field "--boundary" CR LF, its Content-Disposition (a file part with
// its file name and Content-Type), a blank line, the value, CR LF; then "--boundary--" CR LF.
std::string encodeMultipart(const FormFields& fields, const std::string& boundary);
// A boundary that none of the values holds (random hex after a fixed prefix).
std::string makeBoundary(const FormFields& fields);

// ---- Requests -------------------------------------------------------------------------------

// What a posting request reports, on the main loop, in this order: the response's status, the
// data, then the finish; or a failure. None of them runs once the request is cancelled or dropped.
struct PostAnswers {
    std::function<void(long status)> response;
    std::function<void(std::string_view data)> data;
    std::function<void()> finished;
    std::function<void(UrlError error, const std::string& detail)> failed;
};

class PostRequest {
public:
    virtual ~PostRequest() = default;
    virtual void cancel() = 0;
    virtual const UrlRequest& request() const = 0;
};

// Starts a request: the URL loader's, or a recording double's in tests.
using PostStarter = std::function<std::shared_ptr<PostRequest>(UrlRequest request, PostAnswers answers)>;
PostStarter urlLoaderStarter();

// ---- The networks' posting calls ------------------------------------------------------------

// The outcome of Tencent's publish: nothing when no request went out, "success", "fail", or the
// service's own text for anything else it said.
using TencentPublishDone = std::function<void(const std::optional<std::string>& outcome)>;

struct TencentPicturePost {
    std::string picturePath; // a local file
    std::string content;
    std::optional<std::string> longitude, latitude;
    std::string format = "xml";
    std::string clientIp = "CLIENTIP";
    std::string syncFlag = "1";
};

// Publishes text and picture at the service's "t/add_pic" (apiBase from the settings) as the
// user the client was made for. Answers once, asynchronously, unless the returned request is
// dropped first; no request (and nothing at all) when the client lacks its values, the address
// is unset or the picture cannot be read: done then answers nothing, at once.
std::shared_ptr<PostRequest> tencentPublishWithPicture(const TencentOpenApi& api, const TencentPicturePost& post,
                                                       const std::string& apiBase, const PostStarter& start,
                                                       TencentPublishDone done);

// Sina's upload: status and a PNG "pic" at apiBase + "statuses/upload.json" with the token.
// answers as for any request.
std::shared_ptr<PostRequest> sinaUploadStatus(const std::string& accessToken, const std::string& status,
                                              const std::string& png, const std::string& apiBase,
                                              const PostStarter& start, PostAnswers answers);

// Facebook's photo upload: the file as "file" and the message, at graphBase +
// "/me/photos?access_token=<token>" (the service takes the token in the address).
std::shared_ptr<PostRequest> facebookUploadPhoto(const std::string& accessToken, const std::string& filePath,
                                                 const std::string& message, const std::string& graphBase,
                                                 const PostStarter& start, PostAnswers answers);

} // namespace vq::app
