import { useEffect } from "react";
import config from "../quorvane.conf.json";

/** The first page the program shows while the rest of the front-end is built. */
export function App() {
  useEffect(() => {
    // Marks the first render for the program's start-up measurement and tests.
    document.documentElement.dataset.rendered = "true";
  }, []);
  return (
    <main className="start">
      <h1>{config.productName}</h1>
      <p>Mathematics and computer science, seen and checked.</p>
      <p className="version">Version {config.version}</p>
    </main>
  );
}
