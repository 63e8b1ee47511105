"""Many server probes at once: each ends within its time-out and the window keeps answering."""

import json

from harness import AppCase

PROBE_TIMEOUT_S = 10  # the time-out of an explicit test of an address


class ConcurrentProbes(AppCase):
    time_limit = 150

    def test_fifty_probes_while_the_page_keeps_asking_for_its_state(self):
        server = self.serve(sites=2)
        server.configure(0, discovery="good")
        server.configure(1, discovery="good", delay_ms=3000)
        silent = f"127.0.0.1:{server.ports['silent']}"
        addresses = [server.url(0)] * 20 + [server.url(1)] * 15 + [silent] * 15

        driver = self.start_session()
        self.wait_for_page_loaded()
        driver.set_script_timeout(PROBE_TIMEOUT_S * 4)
        outcome = self.run_async(f"""
          const addresses = {json.dumps(addresses)};
          const started = performance.now();
          let finished = false, worst = 0, answers = 0;
          const probes = addresses.map((address) =>
            VeskBridge.invoke("probe_server", {{address}}).then(
              (result) => ({{address, result, seconds: (performance.now() - started) / 1000}}),
              (error) => ({{address, error: String(error)}})));
          // Meanwhile the page asks for its state every 20 ms and keeps the slowest answer.
          const watch = (async () => {{
            while (!finished) {{
              const asked = performance.now();
              await VeskBridge.invoke("desktop_state");
              worst = Math.max(worst, performance.now() - asked);
              answers += 1;
              await new Promise((resolve) => setTimeout(resolve, 20));
            }}
          }})();
          Promise.all(probes).then(async (results) => {{
            finished = true;
            await watch;
            done({{results, worst, answers}});
          }});
        """)

        results = outcome["results"]
        self.assertEqual(len(results), 50)
        for entry in results:
            self.assertNotIn("error", entry, entry)
            # Each probe ends within its own time-out (with room for a loaded machine).
            self.assertLess(entry["seconds"], PROBE_TIMEOUT_S + 5, entry)
        by_kind = {"fast": results[:20], "slow": results[20:35], "silent": results[35:]}
        for entry in by_kind["fast"]:
            self.assertTrue(entry["result"]["backend_ok"], entry)
        for entry in by_kind["slow"]:
            self.assertTrue(entry["result"]["backend_ok"], entry)
            self.assertGreaterEqual(entry["result"]["latency_ms"], 3000)
            self.assertTrue(entry["result"]["message"].startswith("Connexion vérifiée, mais lente ("), entry)
        for entry in by_kind["silent"]:
            self.assertEqual(entry["result"]["message"],
                             "Le serveur n’a pas répondu à temps. Vérifiez votre connexion Internet.")
            self.assertEqual(entry["result"]["latency_ms"], 0)
        self.assertGreater(outcome["answers"], 10)
        print(f"\n50 concurrent probes: slowest desktop_state answer {outcome['worst']:.1f} ms "
              f"over {outcome['answers']} calls", flush=True)
