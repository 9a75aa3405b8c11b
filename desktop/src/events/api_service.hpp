#pragma once
// The event stream's and the notifier's view of the real service client.

#include <memory>

#include "api/api.hpp"
#include "events/service.hpp"
#include "notify/notifier.hpp"

namespace velmora::events {

// The stream through `api`: its session, its checked URLs and its streamed requests.
std::shared_ptr<StreamService> api_stream_service(std::shared_ptr<api::Api> api);

// The notifier's name list through `api` (GET "/api/v1/zorls", bounded by the client's own
// time-out).
notify::FetchZorls api_fetch_zorls(std::shared_ptr<api::Api> api);

}  // namespace velmora::events
