import { useEffect, useState } from 'preact/hooks';
import { call, on } from './bridge';
import logo from './assets/logo.svg';

// The frame of the page; the screens arrive in their own modules.
export function App() {
  const [version, setVersion] = useState('');
  const [folder, setFolder] = useState('');

  useEffect(() => {
    const stop = on('app:open-search', (payload) => {
      if (typeof payload === 'string' && payload) setFolder(payload);
    });
    call<string>('App', 'StartupSearchPath')
      .then((path) => path && setFolder(path))
      .catch(() => {});
    call<string>('App', 'AppVersion')
      .then(setVersion)
      .catch(() => {});
    return stop;
  }, []);

  return (
    <main class="start">
      <img class="start__logo" src={logo} alt="" width={72} height={72} />
      <h1 class="start__title">
        Corval<span>ith</span>
      </h1>
      <p class="start__tagline">Find anything in your files</p>
      {version && <p class="start__version">v{version}</p>}
      {folder && <p class="start__folder">{folder}</p>}
    </main>
  );
}
