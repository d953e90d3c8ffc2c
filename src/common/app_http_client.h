#pragma once

// The process-wide plain HTTP client for the parts that have no client of
// their own (the helper client, the state layer's request helper): created at
// first use, its requests carry the application's User-Agent, and it lives
// until the application quits.

namespace kestivo {

class HttpClient;

HttpClient& appHttpClient();

} // namespace kestivo
