/* Reads what the broker delivers under PREFIX/+/values (QoS 1, clean session, before the
   program under test starts) until SIGTERM, then prints one line: messages, distinct
   readings (module and seq), repeats, gaps in seq, and the latency from each message's own
   time (the reply's clock reading, milliseconds) to its arrival here: median, p99, max.
   With SEQ_MAX and EXPECT it also prints "backlog_done WALL_MS" once EXPECT distinct readings
   of seq SEQ_MAX or lower have come: the end of a backlog's delivery.
   Usage: telvaro_bench_subscriber BROKER_PORT TOPIC [SEQ_MAX EXPECT] */
#define _GNU_SOURCE
#include <mosquitto.h>
#include <signal.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "BenchCommon.h"

enum { kSlots = 1 << 16 };

struct Module {
  char* topic;
  uint8_t* seen; /* one byte per seq */
  size_t capacity;
  uint64_t lowest, highest;
};

static struct Module modules[kSlots];
static long messages = 0, distinct = 0, repeats = 0, unreadable = 0;
static int64_t* latencies = NULL;
static size_t latencyCount = 0, latencyCapacity = 0;
static volatile sig_atomic_t stopping = 0;
static unsigned long long backlogSeqMax = 0;
static long backlogExpected = 0, backlogDistinct = 0;

static void OnStop(int signal) {
  (void)signal;
  stopping = 1;
}

static struct Module* Find(const char* topic) {
  uint32_t hash = 2166136261u;
  for (const char* c = topic; *c; ++c) hash = (hash ^ (uint8_t)*c) * 16777619u;
  for (uint32_t i = hash % kSlots;; i = (i + 1) % kSlots) {
    if (modules[i].topic == NULL) {
      modules[i].topic = strdup(topic);
      return &modules[i];
    }
    if (strcmp(modules[i].topic, topic) == 0) return &modules[i];
  }
}

static void OnMessage(struct mosquitto* mosq, void* data, const struct mosquitto_message* m) {
  (void)mosq;
  (void)data;
  const int64_t arrived = WallMs();
  ++messages;
  char head[160];
  const size_t n =
      (size_t)m->payloadlen < sizeof head - 1 ? (size_t)m->payloadlen : sizeof head - 1;
  memcpy(head, m->payload, n);
  head[n] = '\0';
  unsigned long long seq = 0;
  char stamp[48];
  if (sscanf(head, "{\"seq\": %llu, \"time\": \"%47[^\"]\"", &seq, stamp) != 2 || seq == 0) {
    ++unreadable;
    return;
  }
  const int64_t sent = ParseMessageTime(stamp);
  if (sent < 0) {
    ++unreadable;
    return;
  }
  if (latencyCount == latencyCapacity) {
    latencyCapacity = latencyCapacity ? 2 * latencyCapacity : 1 << 16;
    latencies = realloc(latencies, latencyCapacity * sizeof *latencies);
  }
  latencies[latencyCount++] = arrived - sent;
  if (getenv("BENCH_SUBSCRIBER_DEBUG") && arrived - sent > 1000)
    fprintf(stderr, "late: %s %s\n", stamp, head);
  struct Module* module = Find(m->topic);
  if (seq >= module->capacity) {
    size_t grown = module->capacity ? module->capacity : 1024;
    while (grown <= seq) grown *= 2;
    module->seen = realloc(module->seen, grown);
    memset(module->seen + module->capacity, 0, grown - module->capacity);
    module->capacity = grown;
  }
  if (module->seen[seq]) {
    ++repeats;
  } else {
    module->seen[seq] = 1;
    ++distinct;
    if (seq <= backlogSeqMax && ++backlogDistinct == backlogExpected) {
      printf("backlog_done %lld\n", (long long)WallMs());
      fflush(stdout);
    }
  }
  if (module->lowest == 0 || seq < module->lowest) module->lowest = seq;
  if (seq > module->highest) module->highest = seq;
}

static int Compare(const void* a, const void* b) {
  const int64_t x = *(const int64_t*)a, y = *(const int64_t*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) {
    fprintf(stderr, "usage: telvaro_bench_subscriber BROKER_PORT TOPIC [SEQ_MAX EXPECT]\n");
    return 2;
  }
  if (argc == 5) {
    backlogSeqMax = strtoull(argv[3], NULL, 10);
    backlogExpected = atol(argv[4]);
  }
  signal(SIGTERM, OnStop);
  signal(SIGINT, OnStop);
  mosquitto_lib_init();
  struct mosquitto* mosq = mosquitto_new(NULL, true, NULL);
  mosquitto_message_callback_set(mosq, OnMessage);
  if (mosquitto_connect(mosq, "127.0.0.1", atoi(argv[1]), 60) != MOSQ_ERR_SUCCESS ||
      mosquitto_subscribe(mosq, NULL, argv[2], 1) != MOSQ_ERR_SUCCESS) {
    fprintf(stderr, "telvaro_bench_subscriber: cannot subscribe\n");
    return 1;
  }
  /* Ready once the subscription is on its way; the script waits for this line. */
  while (!stopping) {
    static bool said = false;
    if (mosquitto_loop(mosq, 100, 64) != MOSQ_ERR_SUCCESS) break;
    if (!said) {
      printf("subscribed\n");
      fflush(stdout);
      said = true;
    }
  }
  long gaps = 0;
  int moduleCount = 0;
  for (int i = 0; i < kSlots; ++i) {
    if (modules[i].topic == NULL) continue;
    ++moduleCount;
    for (uint64_t s = modules[i].lowest; s <= modules[i].highest; ++s) gaps += !modules[i].seen[s];
  }
  qsort(latencies, latencyCount, sizeof *latencies, Compare);
  const int64_t median = latencyCount ? latencies[latencyCount / 2] : -1;
  const int64_t p99 = latencyCount ? latencies[latencyCount * 99 / 100] : -1;
  const int64_t worst = latencyCount ? latencies[latencyCount - 1] : -1;
  printf(
      "messages %ld distinct %ld repeats %ld gaps %ld unreadable %ld modules %d "
      "median_ms %lld p99_ms %lld max_ms %lld\n",
      messages, distinct, repeats, gaps, unreadable, moduleCount, (long long)median, (long long)p99,
      (long long)worst);
  mosquitto_destroy(mosq);
  mosquitto_lib_cleanup();
  return 0;
}
