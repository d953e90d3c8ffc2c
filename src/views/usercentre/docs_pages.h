#pragma once

// The knowledge base's two pages: the article list on the "/docs" branch and
// one article above the shell.

namespace kestivo {

class HolderContainer;
class Router;

void registerDocsPages(Router& router, HolderContainer& holders);

} // namespace kestivo
