// Load client speaking the gateway-to-host wire protocol: one TCP connection per request (as the
// gateway does), N requests in flight, for a fixed duration. Reports requests per second and the
// 50th and 99th percentile latency of successful exchanges.
//
//   tool_loadclient --port P [--host 127.0.0.1] [--concurrency 8] [--seconds 5]
//                   [--url /cgi-bin/Plover/Bench/Main.pv] [--rate R]
//
// With --rate the clients together send R requests a second on a fixed schedule, and each
// latency is counted from the moment its request was due, so a server that stalls shows it in
// the percentiles instead of simply getting fewer requests.
//
// Output (one line): requests=… seconds=… rps=… p50_us=… p99_us=… errors=… max_us=…
// An exchange counts as an error when the answer does not begin with a status line.

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    std::string host = "127.0.0.1";
    int port = 0;
    int concurrency = 8;
    double seconds = 5;
    std::string url = "/cgi-bin/Plover/Bench/Main.pv";
    double rate = 0;
};

bool exchangeOnce(const sockaddr_in& address, const std::string& request, std::string& answer) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    size_t done = 0;
    while (done < request.size()) {
        ssize_t n = write(fd, request.data() + done, request.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    answer.clear();
    char buffer[16384];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) answer.append(buffer, static_cast<size_t>(n));
    close(fd);
    return answer.rfind("HTTP/", 0) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string k = argv[i];
        if (k == "--port") o.port = atoi(argv[i + 1]);
        else if (k == "--host") o.host = argv[i + 1];
        else if (k == "--concurrency") o.concurrency = std::max(1, atoi(argv[i + 1]));
        else if (k == "--seconds") o.seconds = atof(argv[i + 1]);
        else if (k == "--url") o.url = argv[i + 1];
        else if (k == "--rate") o.rate = atof(argv[i + 1]);
        else {
            fprintf(stderr, "unknown option %s\n", k.c_str());
            return 2;
        }
    }
    if (o.port <= 0) {
        fprintf(stderr, "usage: %s --port P [--host H] [--concurrency N] [--seconds S] [--url U]\n", argv[0]);
        return 2;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.port));
    if (inet_pton(AF_INET, o.host.c_str(), &address.sin_addr) != 1) {
        fprintf(stderr, "bad host %s\n", o.host.c_str());
        return 2;
    }
    const std::string request =
        "GET " + o.url + " HTTP/1.0\nx-plover-documentroot: /var/www\nuser-agent: tool_loadclient\ncontent-length: 0\n\n";

    using clock = std::chrono::steady_clock;
    const auto start = clock::now();
    const auto until = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(o.seconds));
    std::atomic<long> errors{0};
    std::mutex merge;
    std::vector<double> latencies;
    std::vector<std::thread> threads;
    for (int t = 0; t < o.concurrency; ++t) {
        threads.emplace_back([&, t] {
            std::vector<double> mine;
            std::string answer;
            const auto interval = std::chrono::duration_cast<clock::duration>(
                std::chrono::duration<double>(o.rate > 0 ? o.concurrency / o.rate : 0));
            auto due = start + interval * t / o.concurrency;
            // On a schedule every request due before the end is sent, late ones too, so that a
            // stall counts once for each request it held up.
            while (o.rate > 0 ? due < until : clock::now() < until) {
                auto begin = clock::now();
                if (o.rate > 0) {
                    if (due > begin) std::this_thread::sleep_until(due);
                    begin = due;
                    due += interval;
                }
                bool ok = exchangeOnce(address, request, answer);
                auto end = clock::now();
                if (ok)
                    mine.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
                else
                    ++errors;
            }
            std::lock_guard<std::mutex> lock(merge);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        if (latencies.empty()) return 0.0;
        size_t i = static_cast<size_t>(p * static_cast<double>(latencies.size() - 1));
        return latencies[i];
    };
    printf("requests=%zu seconds=%.2f rps=%.1f p50_us=%.0f p99_us=%.0f errors=%ld max_us=%.0f\n", latencies.size(),
           elapsed, static_cast<double>(latencies.size()) / elapsed, percentile(0.50), percentile(0.99), errors.load(),
           latencies.empty() ? 0.0 : latencies.back());
    return latencies.empty() ? 1 : 0;
}
