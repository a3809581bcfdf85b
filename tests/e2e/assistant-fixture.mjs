// The steps the assistant's end-to-end files share: the reader's model set,
// the page loaded again, and the assistant panel opened from the sidebar.
import { waitFor } from "./webdriver.mjs";

/** Sets the reader's model to `model` ({provider, endpoint, model}) and opens the assistant panel. */
export async function openAssistantPanel(driver, model) {
  await driver.run(`localStorage.setItem("quorvane.llm", JSON.stringify(arguments[0]));`, model);
  await driver.reload("the page again", `document.documentElement.dataset.rendered === "true" && !!document.querySelector(".lesson-page")`);
  await driver.dismissSetupOffer();
  // On a loaded machine the sidebar may still be on its way after the offer is settled.
  await waitFor("the assistant's button in the sidebar", () =>
    driver.run(`const button = document.querySelector('.sidebar [aria-label="Show the assistant: ask about this lesson"]');
                button?.click();
                return !!button;`),
  );
  await waitFor("the assistant panel", () => driver.run(`return !!document.querySelector(".dock-assistant div.assistant textarea")`));
}
