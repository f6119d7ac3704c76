/*
 * Turns a request to the app into a command's output, with its name as the JSON and the request
 * itself beside the text.
 */
#include "cli/output/RequestOutput.hpp"

#include <utility>

namespace quib::cli {

Json RequestOutput::toJson() const {
    return Json{{"requested", requested}};
}

CommandOutput RequestOutput::of(const AppRequest& request, std::string text) {
    CommandOutput output;
    output.text = std::move(text);
    output.json = jsonOutput(RequestOutput{AppRequest::requestName(request.kind)}.toJson());
    output.appRequest = request;
    return output;
}

}  // namespace quib::cli
