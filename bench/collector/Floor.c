/* The floor the collector is measured against: the least a program can do for the same work.
   One thread, one socket per module; every interval it sends each module its batch read, and
   for each good reply appends the CSV line (the same text as Telvaro's) and publishes the
   same JSON with libmosquitto at QoS 1, on its own epoll loop. No journal, no retry.
   Usage: telvaro_bench_floor MODULES SIM_PORT BROKER_PORT WORDS SECONDS CSV_DIR PREFIX */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "BenchCommon.h"

enum { kIntervalMs = 1000, kReplyLimit = 11 + 2 * 960, kBrokerTag = -1 };

struct Module {
  int socket;
  int csv;
  uint64_t seq;
  int awaiting;
  char topic[64];
};

static volatile sig_atomic_t stopping = 0;
static long acknowledged = 0;

static void OnStop(int signal) {
  (void)signal;
  stopping = 1;
}

static void OnPublish(struct mosquitto* mosq, void* data, int mid) {
  (void)mosq;
  (void)data;
  (void)mid;
  ++acknowledged;
}

static void Die(const char* what) {
  fprintf(stderr, "telvaro_bench_floor: %s: %s\n", what, strerror(errno));
  exit(1);
}

static void RaiseFileLimit(int wanted) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < (rlim_t)wanted) {
    limit.rlim_cur = limit.rlim_max < (rlim_t)wanted ? limit.rlim_max : (rlim_t)wanted;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

int main(int argc, char** argv) {
  if (argc != 8) {
    fprintf(stderr,
            "usage: telvaro_bench_floor MODULES SIM_PORT BROKER_PORT WORDS SECONDS CSV_DIR "
            "PREFIX\n");
    return 2;
  }
  const int modules = atoi(argv[1]);
  const int simPort = atoi(argv[2]);
  const int brokerPort = atoi(argv[3]);
  const int words = atoi(argv[4]);
  const int seconds = atoi(argv[5]);
  const char* csvDir = argv[6];
  const char* prefix = argv[7];
  if (modules < 1 || words < 1 || words > 960 || seconds < 1) return 2;
  RaiseFileLimit(2 * modules + 64);
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);

  const int epoll = epoll_create1(EPOLL_CLOEXEC);
  struct Module* all = calloc((size_t)modules, sizeof *all);
  for (int i = 0; i < modules; ++i) {
    struct Module* m = &all[i];
    m->socket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    struct sockaddr_in to = {.sin_family = AF_INET, .sin_port = htons((uint16_t)(simPort + i))};
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    /* connect(): the kernel keeps only datagrams from the module's address and port. */
    if (m->socket < 0 || connect(m->socket, (struct sockaddr*)&to, sizeof to) != 0) Die("socket");
    char path[512];
    snprintf(path, sizeof path, "%s/m%04d.csv", csvDir, i);
    m->csv = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (m->csv < 0) Die(path);
    snprintf(m->topic, sizeof m->topic, "%s/m%04d/values", prefix, i);
    struct epoll_event wanted = {.events = EPOLLIN, .data.u64 = (uint64_t)i};
    if (epoll_ctl(epoll, EPOLL_CTL_ADD, m->socket, &wanted) != 0) Die("epoll");
  }

  mosquitto_lib_init();
  struct mosquitto* mosq = mosquitto_new("bench-floor", true, NULL);
  mosquitto_publish_callback_set(mosq, OnPublish);
  mosquitto_max_inflight_messages_set(mosq, 0);
  if (mosquitto_connect(mosq, "127.0.0.1", brokerPort, 60) != MOSQ_ERR_SUCCESS) Die("connect");
  const int brokerSocket = mosquitto_socket(mosq);
  struct epoll_event brokerWanted = {.events = EPOLLIN, .data.u64 = (uint64_t)kBrokerTag};
  epoll_ctl(epoll, EPOLL_CTL_ADD, brokerSocket, &brokerWanted);

  uint8_t request[21] = {0x50, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00, 0x0C, 0x00, 0x01, 0x00,
                         0x01, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA8, 0x00, 0x00};
  request[19] = (uint8_t)(words & 0xFF);
  request[20] = (uint8_t)(words >> 8);
  const size_t replyLength = 11 + 2 * (size_t)words;
  uint8_t reply[kReplyLimit + 1];
  char line[32 + 7 * 960];
  char payload[128 + 7 * 960];
  long replies = 0, published = 0, timeouts = 0;
  bool watchingWrite = false;

  const int64_t start = WallMs();
  int64_t nextTick = start;
  int64_t stopAt = start + (int64_t)seconds * 1000;
  while (!stopping) {
    int64_t now = WallMs();
    if (now >= stopAt) break;
    if (now >= nextTick) {
      for (int i = 0; i < modules; ++i) {
        if (all[i].awaiting) ++timeouts;
        all[i].awaiting = send(all[i].socket, request, sizeof request, 0) == sizeof request;
      }
      nextTick += kIntervalMs;
      mosquitto_loop_misc(mosq);
    }
    struct epoll_event events[256];
    const int64_t wait = (nextTick < stopAt ? nextTick : stopAt) - now;
    const int n = epoll_wait(epoll, events, 256, wait < 0 ? 0 : (int)wait);
    for (int e = 0; e < n; ++e) {
      if ((int64_t)events[e].data.u64 == kBrokerTag) {
        if (events[e].events & EPOLLIN) mosquitto_loop_read(mosq, 64);
        if (events[e].events & EPOLLOUT) mosquitto_loop_write(mosq, 64);
        continue;
      }
      struct Module* m = &all[events[e].data.u64];
      ssize_t got;
      while ((got = recv(m->socket, reply, sizeof reply, 0)) >= 0) {
        if (!m->awaiting || (size_t)got != replyLength || reply[0] != 0xD0 || reply[9] != 0 ||
            reply[10] != 0) {
          continue;
        }
        m->awaiting = 0;
        ++replies;
        const int64_t at = WallMs();
        const time_t secondsNow = (time_t)(at / 1000);
        struct tm local;
        localtime_r(&secondsNow, &local);
        int used = (int)strftime(line, sizeof line, "%Y-%m-%d,%H:%M:%S", &local);
        char stamp[40];
        FormatMessageTime(at, stamp, sizeof stamp);
        int body = snprintf(payload, sizeof payload,
                            "{\"seq\": %llu, \"time\": \"%s\", \"head\": \"D0\", \"values\": [",
                            (unsigned long long)++m->seq, stamp);
        for (int w = 0; w < words; ++w) {
          const int16_t value = (int16_t)(reply[11 + 2 * w] | reply[12 + 2 * w] << 8);
          used += sprintf(line + used, ",%d", value);
          body += sprintf(payload + body, w == 0 ? "%d" : ", %d", value);
        }
        line[used++] = '\r';
        line[used++] = '\n';
        if (write(m->csv, line, (size_t)used) != used) Die("csv");
        body += sprintf(payload + body, "]}");
        if (mosquitto_publish(mosq, NULL, m->topic, body, payload, 1, false) == MOSQ_ERR_SUCCESS)
          ++published;
      }
    }
    if (mosquitto_want_write(mosq)) mosquitto_loop_write(mosq, 64);
    /* Told when the socket takes more, while libmosquitto has some left to send. */
    const bool wantWrite = mosquitto_want_write(mosq);
    if (wantWrite != watchingWrite) {
      brokerWanted.events = EPOLLIN | (wantWrite ? EPOLLOUT : 0);
      epoll_ctl(epoll, EPOLL_CTL_MOD, brokerSocket, &brokerWanted);
      watchingWrite = wantWrite;
    }
  }
  /* What is still unacknowledged gets five seconds, as the collector's stop gives it. */
  const int64_t drainUntil = WallMs() + 5000;
  while (acknowledged < published && WallMs() < drainUntil) {
    mosquitto_loop(mosq, 100, 64);
  }
  printf("floor: replies %ld published %ld acknowledged %ld timeouts %ld\n", replies, published,
         acknowledged, timeouts);
  mosquitto_disconnect(mosq);
  mosquitto_destroy(mosq);
  mosquitto_lib_cleanup();
  return 0;
}
