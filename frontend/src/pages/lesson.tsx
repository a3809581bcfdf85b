// The lesson page: a pack's lesson drawn with the pack's bibliography and files.

import { setLeanProject } from "../lean";
import { LessonView } from "../lesson/view";
import type { OpenLesson } from "../shell/frame";

export function LessonPage({ pack, lesson }: OpenLesson) {
  // The lesson's Lean blocks are checked in their pack's project; it is set
  // before they draw (and ask), and setting it again is harmless.
  setLeanProject(pack.project);
  return (
    <section className="lesson-page" data-page="lesson" data-lesson={lesson.id}>
      <LessonView source={lesson.source} bibliography={pack.bibliography} files={pack.files} />
    </section>
  );
}
