// Every log line passes the sanitiser on the thread that logs it; the target
// is at least 100,000 lines a second on one core for a realistic mix.

#include "common/log/log_sanitizer.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

QStringList corpus()
{
    return {
        "2024-05-01T10:00:00.123 [APP    ] [Kestivo] [setup] 配置里没有真节点,放弃起核",
        "2024-05-01T10:00:00.124 [INFO   ] [Kestivo] [auth_service] 登录成功, 用户 alice.liu@example.com",
        "2024-05-01T10:00:00.125 [APP    ] [Kestivo] [sub] 下载订阅 "
        "https://panel.example.com/api/v1/client/subscribe?token=5f4dcc3b5aa765d61d8327deb882cf99",
        "2024-05-01T10:00:00.126 [WARNING] [Kestivo] [http] 请求失败 — Connection refused (errno=111) 10.2.3.44:443",
        "2024-05-01T10:00:00.127 [APP    ] [Kestivo] [updateStatus] 连接状态 → connected [cid=connect-5ya]",
        "2024-05-01T10:00:00.128 [INFO   ] [CORE] [TCP] 127.0.0.1:50312 --> www.google.com:443 match "
        "DomainSuffix(google.com) using 香港 01",
        "2024-05-01T10:00:00.129 [APP    ] [Kestivo] [nodes] 导入节点 "
        "vmess://eyJ2IjoiMiIsInBzIjoiSEsifQ@hk.example.net:443",
        "2024-05-01T10:00:00.130 [DEBUG  ] [Kestivo] [api] Authorization: Bearer "
        "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig",
        "2024-05-01T10:00:00.131 [APP    ] [Kestivo] [dns] 解析 2001:db8::1 与 [::1]:53 完成",
        "2024-05-01T10:00:00.132 [APP    ] [Kestivo] [ipv6] 订阅里有 IPv6 地址的节点 → 自动打开 IPv6 开关",
        "2024-05-01T10:00:00.133 [INFO   ] [Kestivo] [order] trade_no=2024050112345678901234 已支付",
        "2024-05-01T10:00:00.134 [APP    ] [Kestivo] [proxy] 系统代理已开启 127.0.0.1:7890",
        "2024-05-01T10:00:00.135 [APP    ] [Kestivo] [profile] 写入 /home/alice/.local/share/Kestivo/profiles/1.yaml",
        "2024-05-01T10:00:00.136 [APP    ] [Kestivo] [toast] 已复制到剪贴板",
        "2024-05-01T10:00:00.137 [ERROR  ] [Kestivo] [login] 登录失败 — password: \"Hunter2Hunter2\" 不正确",
        "2024-05-01T10:00:00.138 [APP    ] [Kestivo] [tun] 正在启动 TUN 模式, 等待核心就绪",
    };
}

void BM_ScrubForLogMixedCorpus(benchmark::State& state)
{
    const auto lines = corpus();
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kestivo::scrubForLog(lines[i]));
        i = (i + 1) % lines.size();
    }
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrubForLogMixedCorpus);

void BM_ScrubForLogPlainChinese(benchmark::State& state)
{
    const QString line = "2024-05-01T10:00:00.123 [APP    ] [Kestivo] [setup] 配置里没有真节点,放弃起核";
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::scrubForLog(line));
    state.counters["lines/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ScrubForLogPlainChinese);

// One long line naming many user directories (a PATH-like list): the masking
// must stay linear in the line's length.
void BM_ScrubForLogLongLineOfUserDirs(benchmark::State& state)
{
    QString line;
    while (line.size() < 256 * 1024)
        line += QStringLiteral("/home/alice/bin:");
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::scrubForLog(line));
    state.SetBytesProcessed(qint64(state.iterations()) * line.size());
}
BENCHMARK(BM_ScrubForLogLongLineOfUserDirs)->Unit(benchmark::kMillisecond);

// Long lines of dotted words, links with user information and authorization
// headers, at two lengths: the time per byte must not grow with the length.
void BM_ScrubForLogLongLineOfCredentials(benchmark::State& state)
{
    const QString parts[]
        = { QStringLiteral("a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t "), QStringLiteral("wss://u:p!w@ws.example.com/x "),
            QStringLiteral("Authorization: AWS4-HMAC-SHA256 Credential=K/1, Signature=9 "),
            QStringLiteral("x.y.z://aaaaaaaaaaaaaaaaaaaaaaaa") };
    QString line;
    for (int i = 0; line.size() < state.range(0) * 1024; ++i)
        line += parts[i % 4];
    line += QStringLiteral("@end");
    for (auto _ : state)
        benchmark::DoNotOptimize(kestivo::scrubForLog(line));
    state.SetBytesProcessed(qint64(state.iterations()) * line.size());
}
BENCHMARK(BM_ScrubForLogLongLineOfCredentials)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

} // namespace
