// The incoming rewrite of chat messages on one megabyte of each shape of input a peer may send;
// each should take time in proportion to its length.
//   corvane_chat_html_bench [--benchmark_filter=...]
#include "chat/ChatMessageHtml.h"

#include <QDir>
#include <QString>
#include <benchmark/benchmark.h>

namespace {

// One megabyte of text counted in UTF-16 characters, not encoded bytes, so the reported throughput
// is characters per second.
constexpr int kBytes = 1 << 20;

// `piece` repeated to about kBytes, then `closing` repeated as often.
QString shape(const QString& piece, const QString& closing = QString()) {
    // The same count is used for piece and closing, so each input is about kBytes long: "<b>" with
    // "</b>" gives 1,048,576 / 7 = 149,796 of each, 1,048,572 in all. An empty piece with an empty
    // closing would divide by zero.
    const int count = kBytes / (piece.size() + closing.size());
    return piece.repeated(count) + closing.repeated(count);
}

// Each iteration times one whole fromChatMessageHtml call, and DoNotOptimize keeps its result from
// being dropped.
void rewrite(benchmark::State& state, const QString& html) {
    setChatAppFolder(QDir::tempPath()); // no emoticons there: pictures become the placeholder
    for (auto _ : state)
        benchmark::DoNotOptimize(fromChatMessageHtml(html));
    state.SetBytesProcessed(state.iterations() * html.size());
}

void BM_PlainText(benchmark::State& state) {
    rewrite(state, shape("hello, 你好 &amp; &lt;3 "));
}
void BM_MatchedFormatting(benchmark::State& state) {
    rewrite(state, shape("<b><font color=\"red\" size=\"3\">x</font></b>"));
}
void BM_NestedOpenTags(benchmark::State& state) {
    // Every opening tag stays open until all of them are, so the nesting reaches 149,796 levels.
    rewrite(state, shape("<b>", "</b>"));
}
void BM_OpenTagsThenUnmatchedEndTags(benchmark::State& state) {
    // No end tag matches any open tag, so none of the 149,796 "</i>" closes anything.
    rewrite(state, shape("<b>", "</i>"));
}
void BM_DroppedElements(benchmark::State& state) {
    rewrite(state, shape("<script>alert(1)</script><object><b>x</b></object>"));
}
void BM_UnclosedDroppedElements(benchmark::State& state) {
    // Neither dropped element is ever closed, so everything after the first one falls inside it.
    rewrite(state, shape("<object><svg>"));
}
void BM_StylesAndAttributes(benchmark::State& state) {
    rewrite(
        state,
        shape("<span style=\"color: red; font-size: 12px; background: url(x)\" onclick=x title=t>y</span>"));
}
void BM_Pictures(benchmark::State& state) {
    rewrite(state,
            shape("<img src=\"file:////x/Face/smile.png\" ntype=\"0\" ondblclick=\"onclickImg(this)\">"));
}
void BM_StrayMarkup(benchmark::State& state) {
    rewrite(state, shape("x < y & z <3 a=\"b\" ' "));
}

} // namespace

// Reported in milliseconds because each pass covers a whole megabyte.
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchedFormatting)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NestedOpenTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTagsThenUnmatchedEndTags)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DroppedElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnclosedDroppedElements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StylesAndAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pictures)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrayMarkup)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
