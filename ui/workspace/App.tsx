import { useEffect, useState } from 'react';
import { invoke, errorText } from '../shell/invoke';

// The application frame. For now it shows the program and whether the native side
// answers; the workspace grows here.
export function App() {
  const [status, setStatus] = useState('Starting…');
  useEffect(() => {
    invoke<string>('plugin:app|version')
      .then((v) => setStatus(`Ready (Penrik ${v})`))
      .catch((e) => setStatus(errorText(e)));
  }, []);
  return (
    <div className="app">
      <header>Penrik</header>
      <footer data-testid="status">{status}</footer>
    </div>
  );
}
