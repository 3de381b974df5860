// Builds a buddy tree of 100, 1,000 and 10,000 friends in 20 teams, each with a head picture
// file, and paints it once, the way the main panel fills its friend list at login.
#include "testing/XDisplay.h"
#include "vantor/QQTree.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

constexpr int kTeams = 20;
constexpr int kHeads = 8;
QStringList g_heads;

void writeHeads(const QString& dir) {
    for (int i = 0; i < kHeads; ++i) {
        QImage image(96, 96, QImage::Format_ARGB32);
        image.fill(QColor::fromHsv(i * 360 / kHeads, 160, 220));
        QPainter(&image).fillRect(30, 20, 36, 36, Qt::white);
        const QString path = QString("%1/head%2.png").arg(dir).arg(i);
        image.save(path);
        g_heads << path;
    }
}

void BM_AddRowsAndPaint(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QWidget window;
        window.resize(280, 600);
        auto tree = new QQTree(&window);
        tree->setGeometry(0, 0, 280, 600);
        tree->setStyle(QQTreeStyleFriend);
        window.show();
        for (int t = 1; t <= kTeams; ++t)
            tree->addTeam(t, QString("分组 %1").arg(t), 0, true);
        for (int id = 1; id <= rows; ++id)
            tree->addItem2(id, 1 + id % kTeams, QString("好友 %1").arg(id), QString(), g_heads[id % kHeads]);
        QCoreApplication::processEvents(); // the deferred layout runs here
        QImage image(tree->getScroll()->size(), QImage::Format_ARGB32_Premultiplied);
        tree->getScroll()->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.SetComplexityN(rows);
}

BENCHMARK(BM_AddRowsAndPaint)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One team of 40,000 friends, then every one of them comes online: the by-id operations must
// stay linear for the whole to take well under a second.
void BM_OneTeamAddAndSetEveryState(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        QWidget window;
        auto tree = new QQTree(&window);
        tree->setGeometry(0, 0, 280, 600);
        tree->setStyle(QQTreeStyleFriend);
        tree->addTeam(1, QString("分组"), 0, true);
        for (int id = 1; id <= rows; ++id)
            tree->addItem2(id, 1, QString("好友 %1").arg(id), QString(), g_heads[id % kHeads]);
        for (int id = 1; id <= rows; ++id)
            tree->setOnline(id, true);
        QCoreApplication::processEvents(); // the deferred layout runs here
        benchmark::DoNotOptimize(tree->getTeam(1)->onlineCount());
    }
    state.SetComplexityN(rows);
}

BENCHMARK(BM_OneTeamAddAndSetEveryState)
    ->Arg(10000)
    ->Arg(40000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv) {
    const auto display = testing_support::benchDisplay();
    QApplication app(argc, argv);
    testing_support::printBenchPlatform(QGuiApplication::platformName().toStdString());
    QTemporaryDir dir;
    writeHeads(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
