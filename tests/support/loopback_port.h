#pragma once

namespace kestivo::test {

/// A port on 127.0.0.1 with nothing listening (just now: a server started
/// after this may still lose it to another process).
int unusedPort();

} // namespace kestivo::test
