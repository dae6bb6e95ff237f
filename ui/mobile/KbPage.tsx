// The phone's Knowledge Base page. Not built yet: the phone Knowledge Base
// module replaces this body, keeping the name.
export function MobileKbPage() {
  return <div className="m-kb-page" />;
}
