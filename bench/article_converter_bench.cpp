// The article converter on what the panel may send: an ordinary long article
// (200 KB of headings, notes, tables, code, lists and links) and a hostile
// one (scripts, event attributes, javascript: links, data images, CSS url(),
// 20,000 unclosed tags, 5 MB, cut at the body cap). Both variants: the web
// view's document and the rich text's fragment.

#include "usercentre/article_converter.h"

#include <benchmark/benchmark.h>

namespace {

QString ordinaryArticle()
{
    const QString section = QStringLiteral(
        "## Step\n\nOpen **Settings**, then *Subscription*, and paste the address.\n\n"
        ":::tip\nThe address is copied with one tap.\n:::\n\n"
        "| System | Version | Notes |\n|---|---|---|\n| Linux | 6.x | Desktop |\n| Windows | 11 | |\n\n"
        "```\nzuvi --import \"https://panel.example/sub\"\n```\n\n"
        "- one\n- two\n\n1. first\n2. second\n\n> A quote\n> on two lines\n\n"
        "![Picture](https://x.test/p.png) Read [the guide](https://x.test/guide) or <b>write</b> to us.\n\n");
    QString article;
    while (article.size() < 200 * 1024)
        article += section;
    return article;
}

QString hostileArticle()
{
    QString article;
    for (int i = 0; i < 20000; ++i)
        article += QStringLiteral("<d%1 onclick=\"alert(1)\">").arg(i);
    article += QStringLiteral("<script>alert(2)</script><a href=\"javascript:alert(3)\">x</a>"
                              "<img src=\"data:image/png;base64,AAAA\"><p style=\"background:url(http://x.test/t)\">"
                              "p</p>");
    article += QString(5'000'000 - article.size(), u'a');
    return article;
}

void documentOfOrdinary(benchmark::State& state)
{
    const QString article = ordinaryArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::usercentre::articleDocumentHtml(article, false));
}
BENCHMARK(documentOfOrdinary)->Unit(benchmark::kMillisecond);

void fragmentOfOrdinary(benchmark::State& state)
{
    const QString article = ordinaryArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::usercentre::articleFragmentHtml(article));
}
BENCHMARK(fragmentOfOrdinary)->Unit(benchmark::kMillisecond);

void documentOfHostile(benchmark::State& state)
{
    const QString article = hostileArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::usercentre::articleDocumentHtml(article, true));
}
BENCHMARK(documentOfHostile)->Unit(benchmark::kMillisecond);

void fragmentOfHostile(benchmark::State& state)
{
    const QString article = hostileArticle();
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::usercentre::articleFragmentHtml(article));
}
BENCHMARK(fragmentOfHostile)->Unit(benchmark::kMillisecond);

} // namespace
