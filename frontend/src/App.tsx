import { useEffect } from "react";
import config from "../quorvane.conf.json";

/** The first page the program shows while the rest of the front-end is built. */
export function App() {
  useEffect(() => {
    // Marks the first render (and when it happened, as wall-clock
    // milliseconds) for the start-up benchmark and the end-to-end tests.
    const root = document.documentElement;
    root.dataset.renderedAt = String(performance.timeOrigin + performance.now());
    root.dataset.rendered = "true";
  }, []);
  return (
    <main className="start">
      <h1>{config.productName}</h1>
      <p>Mathematics and computer science, seen and checked.</p>
      <p className="version">Version {config.version}</p>
    </main>
  );
}
